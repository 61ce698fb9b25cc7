// The splash window, driven step by step instead of by its clock: the exact opacities of
// the fade-in, hold and fade-out, the click rules, a key sending it away, re-centring on every
// step, the same sequence without a picture, drawing at constant opacity, the modal run, and the
// splash picture itself.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "app/splash_window.h"
#include "controls/dialog_artwork.h"
#include "support/test_support.h"

namespace kv {
namespace {

std::vector<int32_t> fadeIn() {
    std::vector<int32_t> v;
    for (int32_t a = 0; a <= 255; a += 15)
        v.push_back(a);
    return v;
}

std::vector<int32_t> fadeOut() {
    std::vector<int32_t> v;
    for (int32_t a = 255; a >= 5; a -= 10)
        v.push_back(a);
    return v;
}

std::vector<int32_t> joined(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where a window of `size` stands when centred on the screen.
QPoint centredFor(QSize size) {
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    return QPoint(s.left() + s.width() / 2 - size.width() / 2,
                  s.top() + s.height() / 2 - size.height() / 2);
}

// Counts the timer ticks a whole run takes when every tick comes when its timer is due.
struct RunCount {
    int fadeTicks = 0;
    int holdTicks = 0;
};

// Runs the sequence to its end by calling the handlers of whichever timer is running.
RunCount runToEnd(TLOGO_FLASH& splash) {
    RunCount count;
    for (int guard = 0; guard < 1000; ++guard) {
        if (splash.Timer1->isActive()) {
            ++count.fadeTicks;
            splash.Timer1Timer();
        } else if (splash.Timer2->isActive()) {
            ++count.holdTicks;
            splash.Timer2Timer();
        } else {
            return count;
        }
    }
    ADD_FAILURE() << "the sequence did not end";
    return count;
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_picture = artwork::splashPicture();
        m_path = QString::fromStdString(m_dir.file("Kbo.dll"));
        ASSERT_TRUE(m_picture.save(m_path, "PNG"));
    }
    test::TempDir m_dir;
    QImage m_picture;
    QString m_path;
};

TEST_F(SplashTest, TimersAndDesignSize) {
    TLOGO_FLASH splash(m_path);
    EXPECT_EQ(splash.Timer1->interval(), 30);
    EXPECT_EQ(splash.Timer2->interval(), 2000);
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_FALSE(splash.Timer2->isActive());
    EXPECT_EQ(splash.size(), QSize(430, 239));
    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(SplashTest, FullRunDrawsTheExactFadeAndCloses) {
    TLOGO_FLASH splash(m_path);
    QSignalSpy closed(&splash, &TLOGO_FLASH::closed);
    splash.show();
    splash.FormShow();
    EXPECT_TRUE(splash.Timer1->isActive());

    splash.Timer1Timer();
    // Re-centred by the picture's size, not the design size.
    EXPECT_EQ(splash.geometry(), QRect(centredFor(m_picture.size()), m_picture.size()));

    const RunCount count = runToEnd(splash);
    EXPECT_EQ(splash.shownOpacities(), joined(fadeIn(), fadeOut()));
    // 18 fade-in draws + the turn tick, one hold, 26 fade-out draws (one less counted:
    // the first draw was made above).
    EXPECT_EQ(count.fadeTicks, 18 + 1 + 26 - 1);
    EXPECT_EQ(count.holdTicks, 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(SplashTest, MissingPictureRunsTheSameSequenceWithNothingToSee) {
    TLOGO_FLASH splash(QString::fromStdString(m_dir.file("absent.dll")));
    splash.show();
    splash.FormShow();
    const RunCount count = runToEnd(splash);
    EXPECT_EQ(splash.shownOpacities(), joined(fadeIn(), fadeOut()));
    EXPECT_EQ(count.fadeTicks, 18 + 1 + 26);
    EXPECT_EQ(count.holdTicks, 1);
    EXPECT_LE(splash.width() * splash.height(), 1);
}

TEST_F(SplashTest, ClickRules) {
    enum class Phase { FadeIn, Hold, FadeOut };
    const struct {
        const char* name;
        Phase phase;
        bool press;
        bool release;
        // Expected afterwards
        bool timer1, timer2, fadingOut;
        int32_t lastOpacity; // -1: nothing drawn by the mouse
    } rows[] = {
        // Press in the fade-in: full opacity at once, holding.
        {"press in fade-in", Phase::FadeIn, true, false, false, true, false, 255},
        // A whole click in the fade-in: the release starts the fade-out.
        {"click in fade-in", Phase::FadeIn, true, true, true, false, true, 255},
        // A release alone in the fade-in: holding, without a draw.
        {"release in fade-in", Phase::FadeIn, false, true, false, true, false, -1},
        // A press in the hold starts the fade-out; its release changes nothing more.
        {"press in hold", Phase::Hold, true, false, true, false, true, -1},
        {"click in hold", Phase::Hold, true, true, true, false, true, -1},
        // Nothing changes during the fade-out.
        {"click in fade-out", Phase::FadeOut, true, true, true, false, true, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLOGO_FLASH splash(m_path);
        splash.show();
        splash.FormShow();
        for (int k = 0; k < 3; ++k)
            splash.Timer1Timer();
        if (row.phase != Phase::FadeIn) {
            while (splash.Timer1->isActive())
                splash.Timer1Timer();
        }
        if (row.phase == Phase::FadeOut) {
            splash.Timer2Timer();
            for (int k = 0; k < 3; ++k)
                splash.Timer1Timer();
        }
        const size_t drawnBefore = splash.shownOpacities().size();
        const int32_t levelBefore = splash.fadeLevel();

        const QPoint inside(splash.width() / 2, splash.height() / 2);
        if (row.press) QTest::mousePress(&splash, Qt::LeftButton, {}, inside);
        if (row.release) QTest::mouseRelease(&splash, Qt::LeftButton, {}, inside);

        EXPECT_EQ(splash.Timer1->isActive(), row.timer1);
        EXPECT_EQ(splash.Timer2->isActive(), row.timer2);
        EXPECT_EQ(splash.fadingOut(), row.fadingOut);
        if (row.lastOpacity < 0) {
            EXPECT_EQ(splash.shownOpacities().size(), drawnBefore);
        } else {
            ASSERT_EQ(splash.shownOpacities().size(), drawnBefore + 1);
            EXPECT_EQ(splash.shownOpacities().back(), row.lastOpacity);
        }
        if (row.phase == Phase::FadeOut) {
            EXPECT_EQ(splash.fadeLevel(), levelBefore);
        }
    }
}

TEST_F(SplashTest, AClickInTheFadeInFadesOutFromFullOpacity) {
    TLOGO_FLASH splash(m_path);
    splash.show();
    splash.FormShow();
    for (int k = 0; k < 4; ++k)
        splash.Timer1Timer(); // 0, 15, 30, 45
    // Any button will do.
    QTest::mouseClick(&splash, Qt::RightButton, {}, QPoint(splash.width() / 2, 20));
    runToEnd(splash);
    EXPECT_EQ(splash.shownOpacities(), joined({0, 15, 30, 45, 255}, fadeOut()));
}

TEST_F(SplashTest, AKeyFadesOutAtOnce) {
    // During the fade-in (from full opacity, without the hold) and during the hold.
    const struct {
        int fadeSteps; // Timer1 ticks before the key; 19 reach the hold
        std::vector<int32_t> shown;
    } cases[] = {
        {4, joined({0, 15, 30, 45}, fadeOut())},
        {19, joined(fadeIn(), fadeOut())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fadeSteps);
        TLOGO_FLASH splash(m_path);
        splash.show();
        splash.FormShow();
        for (int k = 0; k < c.fadeSteps; ++k)
            splash.Timer1Timer();
        QTest::keyClick(&splash, Qt::Key_Escape);
        EXPECT_TRUE(splash.fadingOut());
        EXPECT_TRUE(splash.Timer1->isActive());
        EXPECT_FALSE(splash.Timer2->isActive());
        runToEnd(splash);
        EXPECT_EQ(splash.shownOpacities(), c.shown);
    }
}

TEST_F(SplashTest, AKeyPressedAnywhereDuringExecSendsItAway) {
    TLOGO_FLASH splash(m_path);
    QWidget elsewhere;
    std::function<void(int)> pressWhenStarted = [&](int passesLeft) {
        if (splash.Timer1->isActive()) {
            // The key goes to another window: the splash may not have the focus.
            QTest::keyClick(&elsewhere, Qt::Key_Space);
            EXPECT_TRUE(splash.fadingOut());
            runToEnd(splash);
        } else if (passesLeft > 0) {
            QTimer::singleShot(0, &splash, [&, passesLeft] { pressWhenStarted(passesLeft - 1); });
        } else {
            ADD_FAILURE() << "the fade-in never started";
            splash.close();
        }
    };
    QTimer::singleShot(0, &splash, [&] { pressWhenStarted(1000); });
    splash.exec();
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(SplashTest, DrawsThePictureAtTheConstantOpacity) {
    TLOGO_FLASH splash(m_path);
    const QPoint solid(m_picture.width() / 2, m_picture.height() / 2);
    ASSERT_EQ(qAlpha(m_picture.pixel(solid)), 255);
    for (const int32_t opacity : {0, 128, 255, 300, -4}) {
        SCOPED_TRACE(opacity);
        splash.ShowPNGForm(m_path, opacity);
        QImage drawn(splash.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        splash.render(&drawn);
        const int expected = (opacity < 0 || opacity > 255) ? 255 : opacity;
        EXPECT_NEAR(qAlpha(drawn.pixel(solid)), expected, 1);
        EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0); // the picture's transparent corner
    }
}

TEST_F(SplashTest, ExecRunsModallyUntilTheFadeOutEnds) {
    TLOGO_FLASH splash(m_path);
    // Inside the modal loop, once the fade-in has started, run the rest of the sequence
    // step by step.
    std::function<void(int)> driveWhenStarted = [&](int passesLeft) {
        if (splash.Timer1->isActive()) {
            EXPECT_TRUE(splash.isVisible());
            runToEnd(splash);
        } else if (passesLeft > 0) {
            QTimer::singleShot(0, &splash, [&, passesLeft] { driveWhenStarted(passesLeft - 1); });
        } else {
            ADD_FAILURE() << "the fade-in never started";
            splash.close();
        }
    };
    QTimer::singleShot(0, &splash, [&] { driveWhenStarted(1000); });
    splash.exec();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.shownOpacities(), joined(fadeIn(), fadeOut()));
}

TEST(SplashPicture, HasAnOutlineInItsAlpha) {
    const QImage picture = artwork::splashPicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
    // Some pixels are neither: the soft shadow and the rounded corners.
    int partial = 0;
    for (int x = 0; x < picture.width(); ++x) {
        const int a = qAlpha(picture.pixel(x, picture.height() - 3));
        if (a > 0 && a < 255) ++partial;
    }
    EXPECT_GT(partial, 0);
}

} // namespace
} // namespace kv
