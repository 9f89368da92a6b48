// The library as a host gets it: a small host program (tests/package/host) built against the
// build tree and against an installed copy of the package, run against the stand-in service.
#include "support/StandInService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

namespace {

using orv::test::StandInService;

struct Finished {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

//! Runs the program to its end or until the time is up (then it is killed).
Finished run(const QString& program, const QStringList& arguments, int timeoutMs,
        const QString& workingDirectory = QString()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.start(program, arguments);
    Finished result;
    result.finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override { ORV_START_STAND_IN(service); }

    //! Runs a built host against the stand-in: it must answer, quit at once, and quit cleanly.
    void expectHostQuitsCleanly(const QString& host) {
        // A host that never calls destroy(): the library lets its graph go as the application
        // quits. Without that, each network thread waits out 10 s and is then terminated.
        const QString jwt = service.mintJwt(QStringLiteral("packaged"), 600);
        const Finished result = run(
            host, {service.baseUrl(), StandInService::defaultIntegrationId(), QStringLiteral("packaged"), jwt}, 9'000);
        const std::string output = result.output.toStdString();
        ASSERT_TRUE(result.finished) << "the host did not quit in time:\n" << output;
        EXPECT_EQ(result.exitCode, 0) << output;
        EXPECT_TRUE(result.output.contains(QStringLiteral("initialisation complete"))) << output;
        // Its login is answered without any call of the library's internals.
        EXPECT_TRUE(result.output.contains(QStringLiteral("login complete"))) << output;
        // It embeds the library's conversation screen through the installed headers alone.
        EXPECT_TRUE(result.output.contains(QStringLiteral("conversation screen embedded"))) << output;
        EXPECT_FALSE(result.output.contains(QStringLiteral("LeakSanitizer"))) << output;
        EXPECT_FALSE(result.output.contains(QStringLiteral("QThread: Destroyed"))) << output;
        EXPECT_FALSE(result.output.contains(QStringLiteral("terminat"), Qt::CaseInsensitive)) << output;
    }

    StandInService service;
    orv::test::TemporaryHome home;
};

TEST_F(Package, AHostThatNeverCallsDestroyQuitsAtOnceAndCleanly) {
    expectHostQuitsCleanly(QStringLiteral(ORV_TEST_HOST));
}

TEST_F(Package, AHostBuildsAgainstTheInstalledPackageAndObservesInitialisation) {
    // A fixed place in the build tree keeps the compiler cache useful from run to run.
    QDir work(QStringLiteral(ORV_BINARY_DIR "/package-test"));
    ASSERT_TRUE(work.removeRecursively());
    ASSERT_TRUE(work.mkpath(QStringLiteral(".")));
    const QString prefix = work.filePath(QStringLiteral("prefix"));
    const QString build = work.filePath(QStringLiteral("host-build"));
    const QString cmake = QStringLiteral(ORV_CMAKE_COMMAND);

    Finished step = run(cmake, {QStringLiteral("--install"), QStringLiteral(ORV_BINARY_DIR), QStringLiteral("--prefix"), prefix},
                   120'000);
    ASSERT_TRUE(step.finished && step.exitCode == 0) << step.output.toStdString();

    QStringList configure{QStringLiteral("-S"), QStringLiteral(ORV_SOURCE_DIR "/tests/package/host"),
                          QStringLiteral("-B"), build,
                          QStringLiteral("-G"), QStringLiteral(ORV_CMAKE_GENERATOR),
                          QStringLiteral("-DCMAKE_PREFIX_PATH=") + prefix,
                          QStringLiteral("-DQt6_DIR=" ORV_QT6_DIR),
                          QStringLiteral("-DCMAKE_BUILD_TYPE=" ORV_CMAKE_BUILD_TYPE),
                          QStringLiteral("-DCMAKE_CXX_COMPILER=" ORV_CXX_COMPILER)};
    const QString ccache = QStandardPaths::findExecutable(QStringLiteral("ccache"));
    if (!ccache.isEmpty()) {
        configure.append(QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=") + ccache);
    }
    step = run(cmake, configure, 120'000);
    ASSERT_TRUE(step.finished && step.exitCode == 0) << step.output.toStdString();
    step = run(cmake, {QStringLiteral("--build"), build, QStringLiteral("-j4")}, 300'000);
    ASSERT_TRUE(step.finished && step.exitCode == 0) << step.output.toStdString();

    expectHostQuitsCleanly(QDir(build).filePath(QStringLiteral("orv_test_host")));
}

} // namespace
