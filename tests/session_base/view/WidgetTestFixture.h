#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "ViewTestSupport.h"

namespace view_test
{
// A widget application in a home of its own; a test passes only if the
// toolkit warned of nothing while it ran.
class WidgetTest : public ::testing::Test
{
protected:
    TemporaryHome home;
    WarningCollector warnings;
    Arguments args;
    QApplication app{args.argc, args.argv};

    void TearDown() override { EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString(); }
};
}  // namespace view_test
