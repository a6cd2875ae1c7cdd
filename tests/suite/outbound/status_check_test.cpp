// The status check's named steps: each area fills its own, they run in their fixed order
// whatever the order of registration, and a step that fails does not stop the ones after it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "suite/core/quelvo_manager.h"
#include "test_support.h"

namespace hrp {
namespace {

class StatusCheckStepsTest : public ::testing::Test {
 protected:
  testing::TempDir root_;
  TQuelvoManager manager_{"hr-payroll-system", "HR", root_.root(), 19019};
  std::vector<std::string> ran_;
};

TEST_F(StatusCheckStepsTest, RunInTheirOrderAndAFailureEndsOnlyItsStep) {
  EXPECT_EQ(TQuelvoManager::StatusCheckStepNames(),
            (std::vector<std::string>{"resend-tickets", "cloud-sync", "update-check"}));
  manager_.SetStatusCheckStep("update-check", [&](TQuelvoManager&) { ran_.push_back("update"); });
  manager_.SetStatusCheckStep("resend-tickets", [&](TQuelvoManager&) {
    ran_.push_back("resend");
    throw std::runtime_error("disk full");
  });
  manager_.RunStatusCheck();
  EXPECT_EQ(ran_, (std::vector<std::string>{"resend", "update"}));

  ran_.clear();
  manager_.SetStatusCheckStep("cloud-sync", [&](TQuelvoManager&) { ran_.push_back("sync"); });
  manager_.RunStatusCheck();
  EXPECT_EQ(ran_, (std::vector<std::string>{"resend", "sync", "update"}));
}

TEST_F(StatusCheckStepsTest, UnknownStepNameIsRefused) {
  EXPECT_THROW(manager_.SetStatusCheckStep("backup", [](TQuelvoManager&) {}),
               std::invalid_argument);
}

TEST_F(StatusCheckStepsTest, WholeBodyHookRunsInsteadOfTheSteps) {
  manager_.SetStatusCheckStep("update-check", [&](TQuelvoManager&) { ran_.push_back("update"); });
  manager_.SetStatusCheckSteps([&](TQuelvoManager&) { ran_.push_back("body"); });
  manager_.RunStatusCheck();
  EXPECT_EQ(ran_, (std::vector<std::string>{"body"}));
}

}  // namespace
}  // namespace hrp
