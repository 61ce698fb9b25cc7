// The open dialog's "All Media" filter and the extractor's folder scan offer the same video
// types, and those include the containers people save video in.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <string>

#include "app/main_window.h"
#include "media/video_types.h"
#include "output/batch_run.h"

using namespace kv;

namespace {

TEST(OpenDialog, AllMediaAndTheFolderScanOfferTheSameVideoTypes) {
    const QString allMedia = TForm1::OpenDialogFilters().value(6);
    ASSERT_TRUE(allMedia.startsWith("All Media ("));
    const QRegularExpressionMatch m = QRegularExpression(R"(\((.*)\)$)").match(allMedia);
    ASSERT_TRUE(m.hasMatch());
    QStringList patterns = m.captured(1).split(' ');
    QStringList listed;
    for (std::string_view ext : VideoExtensions()) {
        const QString e = QString::fromLatin1(ext.data(), static_cast<qsizetype>(ext.size()));
        listed << "*." + e;
        // The folder scan takes the type in any letter case.
        EXPECT_TRUE(IsVideoFileName("/videos/Clip." + e.toUpper().toStdString())) << ext;
        EXPECT_TRUE(IsVideoFileName("clip." + e.toStdString())) << ext;
    }
    patterns.sort();
    listed.sort();
    EXPECT_EQ(patterns, listed);

    // Types the decoder reads that people save video in.
    for (const char* ext : {"webm", "mkv", "mp4", "m4v", "mov", "avi", "flv", "wmv", "asf", "mpg",
                            "mpeg", "vob", "ts", "m2ts", "mts", "3gp", "ogv", "gif"})
        EXPECT_TRUE(patterns.contains(QStringLiteral("*.") + ext)) << ext;

    // Names that are no video files.
    for (const char* name :
         {"notes.txt", "webm", "clip.mp4.part", ".mp4", "/videos/a.b/clip", "clip.mp"})
        EXPECT_FALSE(IsVideoFileName(name)) << name;
}

} // namespace
