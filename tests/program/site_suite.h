// A test suite whose tests share one local sample site, started once.
#pragma once

#include <gtest/gtest.h>

#include "program_fixture.h"

namespace eg::test {

template <class Base = testing::Test>
class SampleSiteSuite : public Base {
 protected:
  static void SetUpTestSuite() { site_ = new SampleSite(); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  static inline SampleSite* site_ = nullptr;
};

}  // namespace eg::test
