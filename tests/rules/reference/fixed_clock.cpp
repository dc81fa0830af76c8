// The clock of the test builds of the host used by the reference comparison:
// time() gives the value of CORVANTH_TEST_TIME when it is set, so that two
// runs seed their random generator alike and write the same log times.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* out) {
  const char* fixed = std::getenv("CORVANTH_TEST_TIME");
  std::timespec now{};
  if (fixed != nullptr) {
    now.tv_sec = static_cast<std::time_t>(std::strtoll(fixed, nullptr, 10));
  } else {
    clock_gettime(CLOCK_REALTIME, &now);
  }
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}
