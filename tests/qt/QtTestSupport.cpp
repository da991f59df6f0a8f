#include "tests/qt/QtTestSupport.h"

#include "platform/qt/QtDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace quorvane {

namespace qttest {

void ensureApplication() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tests_qt";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

namespace {

// Where a label's or a check box's text is drawn, in the dialog's coordinates.
QRect textRect(QWidget& widget) {
    QString text;
    Qt::Alignment alignment = Qt::AlignLeft;
    int indent = 0;
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        text = label->text();
        alignment = label->alignment();
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget);
               button != nullptr && qobject_cast<QPushButton*>(button) == nullptr) {
        text = button->text().remove('&');
        indent = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(text);
    }
    if (text.isEmpty()) {
        return {};
    }
    const QFontMetrics metrics = widget.fontMetrics();
    const int width = std::min(metrics.horizontalAdvance(text), widget.width() - indent);
    const QRect own = widget.geometry();
    int left = own.left() + indent;
    if ((alignment & Qt::AlignRight) != 0) {
        left = own.right() + 1 - width;
    } else if ((alignment & Qt::AlignHCenter) != 0) {
        left = own.left() + (own.width() - width) / 2;
    }
    const int lines = std::max(1, (metrics.horizontalAdvance(text) + widget.width() - 1) /
                                      std::max(1, widget.width()));
    const int top = own.top() + std::max(0, (own.height() - metrics.height() * lines) / 2) *
                                    ((alignment & Qt::AlignTop) != 0 ? 0 : 1);
    return {left, top, width, std::min(own.height(), metrics.height() * lines)};
}

// The frame's lines of a group box as the style draws them, found in its picture: rows and
// columns near the corners in one colour other than the background. The outer and inner edges,
// in the dialog's coordinates.
std::pair<QRect, QRect> frameOf(QGroupBox& group) {
    const QImage image = group.grab().toImage();
    const double ratio = image.devicePixelRatio();
    const int w = image.width();
    const int h = image.height();
    const int span = std::max(4, int(6 * ratio));
    const int thickest = int(std::ceil(ratio));
    // A line starts at `at` (a row or a column), seen from the side `outward` points to: it is
    // one colour along the span, unlike what lies beyond it, and no thicker than a scaled pixel.
    auto lineAt = [&](bool row, int at, int outward) {
        const int length = row ? w : h;
        const int across = row ? h : w;
        const int along = length - 2 * span;
        auto pixel = [&](int where, int a) {
            return row ? image.pixel(a, where) : image.pixel(where, a);
        };
        auto uniform = [&](int where, QRgb colour) {
            for (int i = along; i < length - span; ++i) {
                if (pixel(where, i) != colour) {
                    return false;
                }
            }
            return true;
        };
        const QRgb colour = pixel(at, along);
        if (!uniform(at, colour)) {
            return false;
        }
        const int beyond = at + outward;
        if (beyond >= 0 && beyond < across && pixel(beyond, along) == colour) {
            return false;
        }
        for (int k = 1; k <= thickest; ++k) {
            const int inside = at - outward * k;
            if (inside < 0 || inside >= across || pixel(inside, along) != colour) {
                return true;
            }
        }
        return false;
    };
    int top = 0, bottom = h - 1, left = 0, right = w - 1;
    while (top < h / 2 && !lineAt(true, top, -1)) {
        ++top;
    }
    while (bottom > h / 2 && !lineAt(true, bottom, +1)) {
        --bottom;
    }
    while (left < w / 2 && !lineAt(false, left, -1)) {
        ++left;
    }
    while (right > w / 2 && !lineAt(false, right, +1)) {
        --right;
    }
    auto logical = [&](int device) { return int(device / ratio); };
    const QRect outer =
        QRect(QPoint(logical(left), logical(top)), QPoint(logical(right), logical(bottom)))
            .translated(group.pos());
    return {outer, outer.adjusted(1, 1, -1, -1)};
}

} // namespace

void expectTextClearOfFrames(QDialog& dialog) {
    const auto children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        auto* group = qobject_cast<QGroupBox*>(child);
        if (group == nullptr) {
            continue;
        }
        const auto [outer, inner] = frameOf(*group);
        for (QWidget* other : children) {
            const QRect text = other == group ? QRect() : textRect(*other);
            if (text.isEmpty() || !text.intersects(outer)) {
                continue; // outside this frame
            }
            // Glyphs start below a line's top: a text closer than a quarter line looks stuck
            // to the frame.
            const int clear = std::max(2, other->fontMetrics().height() / 4);
            EXPECT_TRUE(inner.adjusted(clear, clear, -clear, -clear).contains(text))
                << "\"" << other->property("text").toString().toStdString()
                << "\" touches the frame of \"" << group->title().toStdString() << "\"";
        }
    }
}

void saveScreenshot(QDialog& dialog, const char* fileName) {
    expectTextClearOfFrames(dialog);
    QString folder = QStringLiteral(QUOR_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QString name = QString::fromUtf8(fileName);
    if (dialog.devicePixelRatioF() > 1.0) {
        name.replace(QStringLiteral(".png"),
                     QStringLiteral("@%1x.png").arg(dialog.devicePixelRatioF()));
    }
    EXPECT_TRUE(dialog.grab().save(folder + "/" + name));
}

QtDialogs::QtDialogs() {
    ensureApplication();
    auto owned = std::make_unique<platform::qt::QtDialogBackend>();
    backend_ = owned.get();
    previous_ = platform::dialog::installDialogBackend(std::move(owned));
}

QtDialogs::~QtDialogs() {
    platform::dialog::installDialogBackend(std::move(previous_));
}

} // namespace qttest

} // namespace quorvane
