/*
 * Checks the file size limit and the sizes reported for real files in a temporary home, and that
 * the client information repeats the settings' own device identifier.
 */
#include "foundation/ORVOrvMessagingSdkUtilitySettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

TEST(UtilitySettings, FileSizesAndTheDecimalLimit) {
    orv::test::TemporaryHome home;
    ORVOrvMessagingSdkUtilitySettings settings;
    // Decimal megabytes: 25 × 1000 × 1000, not 25 × 1024 × 1024 = 26214400.
    EXPECT_EQ(settings.messageFileSizeLimit(), 25000000);

    const QString path = home.path() + QStringLiteral("/file.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    EXPECT_EQ(settings.sizeForFile(QUrl::fromLocalFile(path)), 1234);
    // A missing file counts as 0 bytes, so callers cannot tell it from an empty one.
    EXPECT_EQ(settings.sizeForFile(QUrl::fromLocalFile(home.path() + QStringLiteral("/missing"))), 0);

    const QJsonObject client = settings.serializedClientInfo();
    EXPECT_EQ(client.value(QStringLiteral("platform")).toString(), QStringLiteral("ios"));
    EXPECT_EQ(client.value(QStringLiteral("id")).toString(), settings.getUniqueDeviceIdentifier());
}
