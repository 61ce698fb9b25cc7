// "Open with": a file named on the command line loads exactly as if it had been dropped on
// the window, and the start-up check that a display exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/main_window.h"
#include "controls/dax_button.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What a load leaves behind that a user can see.
struct Outcome {
    QStringList messages;
    QString path;
    QString info;
    int64_t totalFrames = 0;
    bool playEnabled = false;
    bool operator==(const Outcome&) const = default;
};

class CommandLine : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> newWindow() {
        auto w = std::make_unique<TForm1>(StartupPaths{q(dir.file("Docs")), q(dir.file("bin"))});
        EXPECT_TRUE(w->initialised());
        w->show();
        QApplication::processEvents();
        return w;
    }
    static Outcome outcome(TForm1& w) {
        return {MessageBox::shownTexts(), drive(w).path()->text(), drive(w).Label8()->text(),
                w.clip().TotalFrames, drive(w).PLAY_BUTTON()->isEnabled()};
    }

    test::TempDir dir;
    test::TestSwitches switches;
};

TEST_F(CommandLine, ArgumentsBecomeTheNamesADropDelivers) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QStringList arguments;
        QStringList names;
    } cases[] = {
        {{"kestrova"}, {}},
        {{"kestrova", "/videos/a.mp4", "/videos/b.mkv"}, {"/videos/a.mp4", "/videos/b.mkv"}},
        {{"kestrova", "clip.mp4"}, {cwd + "/clip.mp4"}},
        {{"kestrova", "../up/clip.mp4"}, {QDir::cleanPath(cwd + "/../up/clip.mp4")}},
        // A colon does not make a URL: this is a local file of that name.
        {{"kestrova", "http:clip.mp4"}, {cwd + "/http:clip.mp4"}},
        {{"kestrova", "file:///videos/my%20clip.mp4"}, {"/videos/my clip.mp4"}},
        // Not local: passed on as they are, the loader refuses them.
        {{"kestrova", "https://example.invalid/clip.mp4"}, {"https://example.invalid/clip.mp4"}},
        {{"kestrova", "file://otherhost/clip.mp4"}, {"file://otherhost/clip.mp4"}},
        {{"kestrova", "", "/videos/a.mp4"}, {"/videos/a.mp4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filesFromArguments(c.arguments), c.names) << c.arguments.join(' ').toStdString();
}

// Each file goes once through the command line and once through a drop, each into a fresh
// window; what the user sees afterwards must be the same.
TEST_F(CommandLine, LoadsLikeADrop) {
    const std::string missing = (test::fixtureDir() / "no-such-file.mp4").string();
    const std::string clip = test::fixture("clip25.mp4");
    struct Case {
        QString file;
        bool loads;
    } cases[] = {
        {q(clip), true},
        {q(test::fixture("random.mp4")), false},
        {q(missing), false},
        {"https://example.invalid/clip.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Only the first file loads; the second is ignored either way.
        const QStringList files = {c.file, q(test::fixture("clip60.mp4"))};

        MessageBox::clearShown();
        auto viaCommandLine = newWindow();
        openCommandLineFiles(*viaCommandLine, QStringList{"kestrova"} + files);
        const Outcome fromCommandLine = outcome(*viaCommandLine);

        MessageBox::clearShown();
        auto viaDrop = newWindow();
        viaDrop->LoadDroppedFiles(files);
        const Outcome fromDrop = outcome(*viaDrop);

        EXPECT_EQ(fromCommandLine, fromDrop);
        if (c.loads) {
            EXPECT_TRUE(fromCommandLine.messages.isEmpty());
            EXPECT_EQ(fromCommandLine.path, c.file);
            EXPECT_EQ(fromCommandLine.totalFrames, 100); // clip25.mp4, not clip60.mp4
        } else {
            EXPECT_EQ(fromCommandLine.messages, QStringList{"Fail to recognize the video format!"});
            EXPECT_FALSE(fromCommandLine.playEnabled);
        }
    }
}

TEST_F(CommandLine, RelativePathLoadsFromTheCurrentFolder) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(test::fixtureDir().string())));
    auto w = newWindow();
    openCommandLineFiles(*w, {"kestrova", "clip25.mp4"});
    QDir::setCurrent(before);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(drive(w).path()->text(), q(test::fixture("clip25.mp4")));
    EXPECT_EQ(w->clip().TotalFrames, 100);
}

// Without a file name nothing loads, and the open dialog is not asked either (a primed
// answer would be taken by it and load a clip).
TEST_F(CommandLine, NoFileNamedChangesNothing) {
    for (const QStringList& arguments : {QStringList{"kestrova"}, QStringList{"kestrova", ""}}) {
        auto w = newWindow();
        FileDialogs::setNextAnswer(q(test::fixture("clip25.mp4")));
        openCommandLineFiles(*w, arguments);
        EXPECT_EQ(w->clip().TotalFrames, 0);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_EQ(drive(w).path()->text(),
                  "Please click the right \"Load\" button to add your video.");
        // Take the primed answer back so no later dialog receives it.
        FileDialogs::getOpenFileName(nullptr, QString(), {}, 0);
    }
}

// Sets or removes environment variables for one scope and puts them back afterwards.
class EnvScope {
public:
    void set(const char* name, const char* value) {
        remember(name);
        if (value != nullptr)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvScope() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name) {
        for (const auto& s : m_saved)
            if (s.first == name) return;
        m_saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name)
                                                   ? std::optional(qgetenv(name))
                                                   : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

TEST(Display, FoundFromTheEnvironmentOrQtsOptions) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        std::vector<const char*> argv;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, {"kestrova"}, false},
        {"", "", "", {"kestrova", "clip.mp4"}, false},
        {":0", nullptr, nullptr, {"kestrova"}, true},
        {nullptr, "wayland-0", nullptr, {"kestrova"}, true},
        {nullptr, nullptr, "offscreen", {"kestrova"}, true},
        {nullptr, nullptr, nullptr, {"kestrova", "-platform", "offscreen"}, true},
        {nullptr, nullptr, nullptr, {"kestrova", "--display", ":1"}, true},
        // A file that happens to be called like an option value is no option.
        {nullptr, nullptr, nullptr, {"kestrova", "platform"}, false},
    };
    for (const auto& c : cases) {
        EnvScope env;
        env.set("DISPLAY", c.display);
        env.set("WAYLAND_DISPLAY", c.wayland);
        env.set("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(displayAvailable(static_cast<int>(c.argv.size()), c.argv.data()), c.available)
            << c.argv.back();
    }
    const QString line = noDisplayMessage("./build/kestrova");
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_TRUE(line.contains("xvfb-run -a ./build/kestrova"));
}

} // namespace
