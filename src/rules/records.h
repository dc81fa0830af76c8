// Record objects of the tables and the exchange files held for the length of
// one rule operation: each is released through its module when it goes out
// of scope.
#pragma once

#include <memory>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"

template <class T, void (*Free)(T*)>
struct RecordRelease {
  void operator()(T* r) const { Free(r); }
};

using EmpireRecord = std::unique_ptr<empire, RecordRelease<empire, empire_free>>;
using PlanetRecord = std::unique_ptr<planet, RecordRelease<planet, planet_free>>;
using FleetRecord = std::unique_ptr<fleet, RecordRelease<fleet, fleets_free>>;
using ReportRecord = std::unique_ptr<report, RecordRelease<report, report_free>>;
