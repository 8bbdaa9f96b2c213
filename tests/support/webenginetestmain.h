#pragma once

#include <QApplication>
#include <QTest>

// QTEST_MAIN for tests that use Qt WebEngine: the shared OpenGL contexts must be asked for
// before the application object exists.
#define TNK_WEBENGINE_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
