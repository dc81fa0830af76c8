// Small helpers around GMime shared by the mail reader and the mail writer:
// starting the library once, and owning its objects.
#pragma once

#include <gmime/gmime.h>

#include <memory>

// Starts GMime once for the whole process; safe to call from any thread.
void gmime_start();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
