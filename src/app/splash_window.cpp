// The splash window: fade sequence, click rules and drawing. See splash_window.h.
#include "app/splash_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace kv {

namespace {

constexpr int kFadeStepMs = 30;
constexpr int kHoldMs = 2000;
constexpr int32_t kFadeInStep = 15;
constexpr int32_t kFadeOutStep = 10;

// Top-left corner that centres a window of `size` on the primary screen.
QPoint screenCentred(QSize size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
    return QPoint(area.left() + area.width() / 2 - size.width() / 2,
                  area.top() + area.height() / 2 - size.height() / 2);
}

} // namespace

TLOGO_FLASH::TLOGO_FLASH(const QString& picturePath, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picturePath(picturePath) {
    setObjectName(QStringLiteral("logo_flash"));
    setWindowTitle(QStringLiteral("logo_flash"));
    // The picture's own alpha is the window's outline.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    resize(430, 239);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kFadeStepMs);
    Timer2 = new QTimer(this);
    Timer2->setInterval(kHoldMs);
    connect(Timer1, &QTimer::timeout, this, &TLOGO_FLASH::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TLOGO_FLASH::Timer2Timer);
}

TLOGO_FLASH::~TLOGO_FLASH() {
    if (m_loop != nullptr) m_loop->exit();
}

QString TLOGO_FLASH::defaultPicturePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kbo.dll"));
}

void TLOGO_FLASH::exec() {
    move(screenCentred(size()));
    setWindowModality(Qt::ApplicationModal);
    show();
    // Keys reach the splash, so a key can send it away as a click does.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    const QPointer<TLOGO_FLASH> alive(this);
    FormShow();
    if (alive == nullptr || !isVisible()) return;

    QEventLoop loop;
    m_loop = &loop;
    qApp->installEventFilter(this);
    loop.exec(QEventLoop::DialogExec);
    if (alive != nullptr) {
        qApp->removeEventFilter(this);
        m_loop = nullptr;
    }
}

void TLOGO_FLASH::FormShow() {
    QCoreApplication::processEvents();
    m_shownOpacities.clear();
    Timer1->start();
    m_fadeLevel = 0;
    m_fadingOut = false;
}

void TLOGO_FLASH::ShowPNGForm(const QString& PNGFile, int32_t nTran) {
    if (PNGFile != m_loadedPath) {
        // The file's name says nothing about its type; it is read as PNG.
        m_picture = QImage(PNGFile, "PNG");
        if (!m_picture.isNull())
            m_picture = m_picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_loadedPath = PNGFile;
    }
    // Without a picture the window has (almost) no area, so it neither shows nor catches
    // clicks; the steps still run.
    const QSize size = m_picture.isNull() ? QSize(1, 1) : m_picture.size();
    m_opacity = (nTran < 0 || nTran >= 256) ? 255 : nTran;
    m_shownOpacities.push_back(m_opacity);
    setGeometry(QRect(screenCentred(m_picture.size()), size));
    repaint();
}

void TLOGO_FLASH::Timer1Timer() {
    if (m_fadeLevel > 255) {
        m_fadeLevel = 255;
        startHold();
        return;
    }
    ShowPNGForm(m_picturePath, m_fadeLevel);
    m_fadeLevel += m_fadingOut ? -kFadeOutStep : kFadeInStep;
    if (m_fadeLevel < 0) close();
}

void TLOGO_FLASH::Timer2Timer() {
    startFadeOut();
}

void TLOGO_FLASH::startHold() {
    Timer1->stop();
    Timer2->start();
}

void TLOGO_FLASH::startFadeOut() {
    m_fadingOut = true;
    Timer2->stop();
    Timer1->start();
}

int32_t TLOGO_FLASH::fadeLevel() const {
    return m_fadeLevel;
}

bool TLOGO_FLASH::fadingOut() const {
    return m_fadingOut;
}

const std::vector<int32_t>& TLOGO_FLASH::shownOpacities() const {
    return m_shownOpacities;
}

void TLOGO_FLASH::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    if (m_picture.isNull() || m_opacity <= 0) return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(m_opacity / 255.0);
    p.drawImage(QPoint(0, 0), m_picture);
}

void TLOGO_FLASH::mousePressEvent(QMouseEvent* event) {
    if (Timer1->isActive() && !m_fadingOut) {
        // A press during the fade-in: full opacity at once, then the hold.
        m_fadeLevel = 255;
        startHold();
        ShowPNGForm(m_picturePath, 255);
    } else if (Timer2->isActive()) {
        startFadeOut();
    }
    event->accept();
}

void TLOGO_FLASH::mouseReleaseEvent(QMouseEvent* event) {
    if (Timer1->isActive() && !m_fadingOut) {
        // Only reached by a release without a press on the window before it.
        m_fadeLevel = 255;
        startHold();
    } else if (Timer2->isActive()) {
        startFadeOut();
    }
    event->accept();
}

void TLOGO_FLASH::dismiss() {
    // The fade-out starts at once, from full opacity during the fade-in.
    if (Timer1->isActive() && !m_fadingOut) {
        m_fadeLevel = 255;
        startFadeOut();
    } else if (Timer2->isActive()) {
        startFadeOut();
    }
}

void TLOGO_FLASH::keyPressEvent(QKeyEvent* event) {
    dismiss();
    event->accept();
}

bool TLOGO_FLASH::eventFilter(QObject* watched, QEvent* event) {
    // A splash may not get the keyboard focus from the desktop: a key pressed anywhere in
    // the program while it runs sends it away.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        dismiss();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TLOGO_FLASH::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    Timer2->stop();
    while (QApplication::overrideCursor() != nullptr)
        QApplication::restoreOverrideCursor();
    QWidget::closeEvent(event);
    if (m_loop != nullptr) m_loop->exit();
    emit closed();
}

} // namespace kv
