#include "BackendTestSupport.h"

using namespace BackendTesting;

TEST_F(BackendTest, Placeholder) { EXPECT_TRUE(standIn); }
