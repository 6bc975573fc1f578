#include "process_state.h"

#include <gtest/gtest.h>

#include <optional>

#include "backend/backend_control.h"

namespace fake {

void clear_process_state() {
  backend::QUITTING.store(false);
  backend::EXTRA_ALLOWED_ORIGIN.exchange(std::nullopt);
}

namespace {

// Runs before each test's fixture is made, whatever the test and its fixture.
class ClearProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { clear_process_state(); }
};

[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearProcessState);
  return true;
}();

}  // namespace

}  // namespace fake
