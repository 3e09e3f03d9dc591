#pragma once

#include <QApplication>
#include <QTest>

// QTEST_MAIN for window tests that also run by hand on a machine without a display: the
// offscreen platform is chosen before the application exists.
#define PIXAMOOR_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication app(argc, argv);                                                                        \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
