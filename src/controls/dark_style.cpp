#include "controls/dark_style.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QSvgRenderer>
#include <QWidget>
#include <algorithm>

namespace kv::darkstyle {
namespace {

// One Fusion style for the whole run, owned by the application.
QStyle* fusion() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style) style->setParent(qApp);
    }
    return style.data();
}

bool isLightFill(const QColor& c) {
    return c.lightness() >= 140;
}

bool isDarkText(const QColor& c) {
    return c.lightness() < 100;
}

// Replaces colours chosen for a light background: light fills and dark text.
void replaceLightColours(QWidget* w, const QPalette& dark) {
    QPalette pal = w->palette();
    bool changed = false;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        if (!(pal.resolveMask() & (quint64(1) << role))) continue;
        if (!isLightFill(pal.color(QPalette::Active, role))) continue;
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, role, dark.color(group, role));
        changed = true;
        // A light fill behind a control: the control now shows what lies under it.
        if (role == QPalette::Window) w->setAutoFillBackground(false);
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        if (!(pal.resolveMask() & (quint64(1) << role))) continue;
        if (!isDarkText(pal.color(QPalette::Active, role))) continue;
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, role, dark.color(group, role));
        changed = true;
    }
    if (changed) w->setPalette(pal);
}

// A group that grew must still fit the frame drawn around it (a bevel holding it): the
// frame grows by as much as the group now runs over it, less the gap it had, the controls
// below the frame move down by as much, and a window of fixed size grows with them.
void makeRoom(QGroupBox* group, const QRect& before) {
    QWidget* parent = group->parentWidget();
    if (parent == nullptr) return;
    QFrame* frame = nullptr;
    for (QFrame* f : parent->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
        if (f->frameShape() == QFrame::NoFrame) continue;
        if (f->geometry().contains(before)) frame = f;
    }
    if (frame == nullptr) return;
    const QRect old = frame->geometry();
    const int gap = std::max(0, old.bottom() - before.bottom());
    const int grow = group->geometry().bottom() + gap - old.bottom();
    if (grow <= 0) return;
    frame->resize(old.width(), old.height() + grow);
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (sibling != frame && sibling->y() > old.bottom())
            sibling->move(sibling->x(), sibling->y() + grow);
    if (!parent->isWindow()) return;
    const QSize size(parent->width(), parent->height() + grow);
    if (parent->minimumSize() == parent->maximumSize())
        parent->setFixedSize(size);
    else
        parent->resize(size);
}

// Fusion draws a group box's title above its frame, lower than the layouts expect: the
// controls of a group that start above its contents area move down by the difference and
// the group grows by as much, so nothing sits on the frame's top line.
void moveUnderTitle(QGroupBox* group) {
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.textAlignment = group->alignment();
    const int contentsTop =
        group->style()
            ->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, group)
            .top();
    const QList<QWidget*> children = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    int top = group->height();
    for (const QWidget* child : children)
        if (!child->isHidden() || child->inherits("QLabel")) top = std::min(top, child->y());
    const int shift = contentsTop + 1 - top;
    if (shift <= 0 || children.isEmpty()) return;
    const QRect before = group->geometry();
    for (QWidget* child : children)
        child->move(child->x(), child->y() + shift);
    group->resize(group->width(), group->height() + shift);
    makeRoom(group, before);
}

} // namespace

QPalette palette() {
    QPalette p;
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kButton);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, kBase);
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, kMutedText);
    p.setColor(QPalette::Light, QColor(78, 80, 88));
    p.setColor(QPalette::Midlight, QColor(66, 68, 76));
    p.setColor(QPalette::Mid, QColor(48, 50, 56));
    p.setColor(QPalette::Dark, QColor(22, 23, 26));
    p.setColor(QPalette::Shadow, QColor(10, 10, 12));
    p.setColor(QPalette::Link, QColor(110, 160, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kMutedText);
    p.setColor(QPalette::Disabled, QPalette::Base, kWindow);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 50, 56));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 72, 80));
    return p;
}

const QIcon& programIcon() {
    static const QIcon icon = [] {
        QIcon result;
        QSvgRenderer svg(QStringLiteral(":/kestrova/icon.svg"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            svg.render(&painter);
            painter.end();
            result.addPixmap(QPixmap::fromImage(image));
        }
        return result;
    }();
    return icon;
}

void applyToApplication() {
    if (QStyle* style = fusion(); style && QApplication::style() != style)
        QApplication::setStyle(style);
    QApplication::setPalette(palette());
}

void apply(QWidget* window) {
    const QPalette dark = palette();
    QStyle* style = fusion();
    window->setWindowIcon(programIcon());
    if (style) window->setStyle(style);
    window->setPalette(dark);
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (style) child->setStyle(style);
        replaceLightColours(child, dark);
        if (child->isWindow()) child->setPalette(dark);
        if (auto* group = qobject_cast<QGroupBox*>(child)) moveUnderTitle(group);
    }
}

} // namespace kv::darkstyle
