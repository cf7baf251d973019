/*
 * Checks what has to hold before a window exists: where the resource folder is looked for, which
 * folder the program works in and how numbers are written. The folder rule is tried on plain
 * strings, while the other two tests look at the state of the running process.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/util/string.h>

#include "startup.h"
#include "test_support.h"

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void resourceFolderIsAbsoluteBesideExecutableFolder_data() {
        QTest::addColumn<QString>("executable_dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/tarnwick/bin"
                               << "/opt/tarnwick/resources";
        QTest::newRow("dot-dot steps") << "/opt/tarnwick/lib/../bin"
                                       << "/opt/tarnwick/resources";
        QTest::newRow("trailing separator") << "/opt/tarnwick/bin/"
                                            << "/opt/tarnwick/resources";
        // A relative folder is resolved against the current folder, so the expected value is
        // worked out when the test runs.
        QTest::newRow("relative") << "build/bin" << QDir::cleanPath(QDir::currentPath() + "/build/resources");
    }

    void resourceFolderIsAbsoluteBesideExecutableFolder() {
        QFETCH(QString, executable_dir);
        QFETCH(QString, expected);
        QCOMPARE(tq::resourceDirectory(executable_dir), expected);
    }

    void workingFolderBecomesExecutableFolder() {
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        // Moving away first makes sure that enterExecutableFolder() has something to change.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        QVERIFY(tq::enterExecutableFolder());
        QCOMPARE(QDir::currentPath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
        // The working folder belongs to the whole process, so it is put back for later tests.
        QDir::setCurrent(before);
    }

    // The test runs under de_DE.UTF-8, whose decimal separator is a comma.
    void numbersUseDecimalPointUnderDecimalCommaLocale() {
        // With a null locale, setlocale() only asks for the current setting.
        const char *time_locale = std::setlocale(LC_TIME, nullptr);
        if (time_locale == nullptr || std::strncmp(time_locale, "de_DE", 5) != 0)
            QFAIL("the test must run under de_DE.UTF-8 (LC_ALL); scripts/install-deps.sh generates that locale");
        QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)), QStringLiteral("C"));
        QCOMPARE(std::strtod("2.5", nullptr), 2.5);
        QCOMPARE(QString::fromStdString(tq::strings::printf("%.2f", 2.5)), QStringLiteral("2.50"));
    }
};

TAV_REGISTER_QTEST(StartupTest);

#include "startup_test.moc"
