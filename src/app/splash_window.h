// The splash at start-up: a borderless picture with its own per-pixel transparency in the
// middle of the screen that fades in, holds for two seconds and fades out, shortened by a
// click or a key. It runs modally before the main window appears. The picture is read from
// the file Kbo.dll (a PNG with alpha) beside the executable; without it the same sequence
// runs with nothing visible, so the start takes as long either way.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QEventLoop;
class QTimer;

namespace kv {

class TLOGO_FLASH : public QWidget {
    Q_OBJECT
public:
    // A frameless, always-on-top, translucent window of the design size 430 x 239 that
    // will show the picture at `picturePath`. Nothing is shown yet.
    explicit TLOGO_FLASH(const QString& picturePath = defaultPicturePath(),
                         QWidget* parent = nullptr);
    ~TLOGO_FLASH() override;

    // The executable's folder + "/Kbo.dll".
    static QString defaultPicturePath();

    // Centres the window on the screen by its current size, shows it and runs a modal
    // loop until the fade-out has ended and the window has closed (or the application
    // exits). UI thread only.
    void exec();

    // Draws the picture at `PNGFile` through the window at constant opacity `nTran` (0 ..
    // 255; any other value draws at 255) and centres the window on the screen by the
    // picture's size. A missing or unreadable picture draws nothing. The picture is decoded
    // once per path and kept.
    void ShowPNGForm(const QString& PNGFile, int32_t nTran);

    // The handlers, public so the sequence can be driven step by step without the clock.
    // FormShow starts the fade-in; Timer1Timer is one fade step, Timer2Timer the end of the
    // hold.
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();

    // Current constant opacity (0 .. 255 while shown; it passes those bounds for one step
    // at the turns).
    int32_t fadeLevel() const;
    bool fadingOut() const;
    QTimer* Timer1; // fade step, 30 ms
    QTimer* Timer2; // hold at full opacity, 2000 ms

    // Test seam: the opacities that ShowPNGForm drew since the last FormShow, in order.
    const std::vector<int32_t>& shownOpacities() const;

signals:
    // The window closed: the fade-out ended.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A key starts the fade-out at once (while exec() runs, a key pressed anywhere).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A key's answer: the fade-out starts now (during the fade-in from full opacity).
    void dismiss();
    // Stops the fade-in and holds at full opacity.
    void startHold();
    // Ends the hold and starts the fade-out.
    void startFadeOut();

    QString m_picturePath;
    QString m_loadedPath;
    QImage m_picture;
    int32_t m_opacity = 0;
    int32_t m_fadeLevel = 0;
    bool m_fadingOut = false;
    std::vector<int32_t> m_shownOpacities;
    QEventLoop* m_loop = nullptr;
};

} // namespace kv
