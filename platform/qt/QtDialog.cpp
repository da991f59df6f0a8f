#include "platform/qt/QtDialog.h"

#include "platform/qt/QtChart.h"
#include "platform/resources/Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace quorvane {

namespace platform::qt {

using dialog::ControlKind;
using dialog::ControlTemplate;
using dialog::DialogTemplate;

namespace {

// A line edit's limit when the template sets none: the Windows default.
constexpr int32_t defaultEditLimit = 30000;
// The size an icon control takes when its resource is missing, in pixels.
constexpr int32_t iconSizePx = 32;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStdString(const QString& text) {
    return text.toUtf8().toStdString();
}

class ModalDialog;

// The dialog handle the procedure works with; owns the widget for the time of one modal run.
class QtDialogHandle final : public dialog::Dialog {
public:
    QtDialogHandle(const DialogTemplate& dialogTemplate, dialog::DialogProcedure& procedure,
                   window::Window* owner, QWidget* parent);
    ~QtDialogHandle() override;
    QtDialogHandle(const QtDialogHandle&) = delete;
    QtDialogHandle& operator=(const QtDialogHandle&) = delete;

    [[nodiscard]] const DialogTemplate& dialogTemplate() const override { return template_; }
    [[nodiscard]] window::Window* owner() const override { return owner_; }
    void setCaption(std::string_view text) override;
    [[nodiscard]] std::string caption() const override;
    void setItemText(int32_t id, std::string_view text) override;
    [[nodiscard]] std::string getItemText(int32_t id) const override;
    void checkButton(int32_t id, bool checked) override;
    [[nodiscard]] bool isButtonChecked(int32_t id) const override;
    void enableItem(int32_t id, bool enabled) override;
    [[nodiscard]] bool isItemEnabled(int32_t id) const override;
    void limitText(int32_t id, int32_t limit) override;
    int32_t comboAddString(int32_t id, std::string_view text) override;
    void comboSetSelection(int32_t id, int32_t index) override;
    [[nodiscard]] int32_t comboGetSelection(int32_t id) const override;
    [[nodiscard]] int32_t comboCount(int32_t id) const override;
    [[nodiscard]] std::string comboGetText(int32_t id, int32_t index) const override;
    void setChartData(int32_t id, const dialog::ChartData& data) override;
    bool setTimer(uint32_t id, uint32_t periodMs) override;
    void killTimer(uint32_t id) override;
    void endDialog(int32_t result) override;

    // Events from the widgets.
    void command(int32_t id, int32_t notification);
    void timer(uint32_t id);

    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] int32_t result() const { return result_; }
    [[nodiscard]] QDialog* widget() const;
    [[nodiscard]] dialog::DialogProcedure& procedure() { return procedure_; }
    // Focus to the first control that takes it, as Windows does on opening.
    void focusFirstControl();
    void killAllTimers();

private:
    struct Control {
        const ControlTemplate* source = nullptr;
        QWidget* widget = nullptr;
    };

    void build();
    // Widens a label, check box or radio button whose text the font makes longer than its
    // template width, into the free room on its right.
    void fitText(const Control& control);
    QWidget* makeControl(const ControlTemplate& source, QButtonGroup*& radioGroup);
    QWidget* makeButton(const ControlTemplate& source, const QRect& rect,
                        QButtonGroup*& radioGroup);
    QWidget* makeGroupBox(const ControlTemplate& source, const QRect& rect);
    QWidget* makeStaticText(const ControlTemplate& source, const QRect& rect);
    QWidget* makeEdit(const ControlTemplate& source, const QRect& rect);
    QWidget* makeIcon(const ControlTemplate& source, const QRect& rect);
    [[nodiscard]] QRect pixelRect(const ControlTemplate& source) const;
    [[nodiscard]] const Control* find(int32_t id) const;
    template <typename T>
    [[nodiscard]] T* widgetAs(int32_t id) const {
        const Control* control = find(id);
        return control != nullptr ? qobject_cast<T*>(control->widget) : nullptr;
    }

    DialogTemplate template_;
    dialog::DialogProcedure& procedure_;
    window::Window* owner_;
    QPointer<ModalDialog> window_;
    DialogBaseUnits units_;
    std::vector<Control> controls_;
    std::map<uint32_t, QTimer*> timers_;
    bool ended_ = false;
    int32_t result_ = 0;
};

// The QDialog itself: Enter, Escape and the close box become the Windows commands.
class ModalDialog final : public QDialog {
public:
    ModalDialog(QtDialogHandle& handle, QWidget* parent) : QDialog(parent), handle_(handle) {
        giveDialogWindowFlags(*this);
    }

    // Escape: the Cancel command; the dialog goes only when the procedure ends it.
    void reject() override {
        if (!handle_.ended()) {
            handle_.command(dialog::idCancel, dialog::notifyClicked);
        }
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!handle_.ended()) {
            handle_.command(dialog::idCancel, dialog::notifyClicked);
        }
        if (handle_.ended()) {
            event->accept();
        } else {
            event->ignore();
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier) {
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isVisible()) {
                    if (button->isEnabled()) {
                        button->click();
                    }
                    return;
                }
            }
            // No default button: Enter means OK, as on Windows.
            handle_.command(dialog::idOk, dialog::notifyClicked);
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    QtDialogHandle& handle_;
};

QtDialogHandle::QtDialogHandle(const DialogTemplate& dialogTemplate,
                               dialog::DialogProcedure& procedure, window::Window* owner,
                               QWidget* parent)
    : template_(dialogTemplate), procedure_(procedure), owner_(owner),
      window_(new ModalDialog(*this, parent)) {
    build();
}

QtDialogHandle::~QtDialogHandle() {
    killAllTimers();
    delete window_.data(); // null when the owner already took it down
}

QDialog* QtDialogHandle::widget() const {
    return window_.data();
}

QRect QtDialogHandle::pixelRect(const ControlTemplate& source) const {
    // The Windows MulDiv: units × base / 4 (or / 8), rounded.
    auto horizontal = [this](int32_t units) { return (units * units_.x + 2) / 4; };
    auto vertical = [this](int32_t units) { return (units * units_.y + 4) / 8; };
    return QRect(horizontal(source.x), vertical(source.y), horizontal(source.width),
                 vertical(source.height));
}

void QtDialogHandle::build() {
    QFont font = dialogFont(template_.fontName, template_.pointSize);
    window_->setFont(font);
    units_ = dialogBaseUnits(font);
    window_->setWindowTitle(toQString(template_.title));
    window_->setFixedSize((template_.width * units_.x + 2) / 4,
                          (template_.height * units_.y + 4) / 8);

    controls_.reserve(template_.controls.size());
    QButtonGroup* radioGroup = nullptr;
    std::vector<QWidget*> frames;
    for (const ControlTemplate& source : template_.controls) {
        QWidget* widget = makeControl(source, radioGroup);
        widget->setFont(font);
        if (source.id != dialog::idStatic) {
            widget->setObjectName(QStringLiteral("id%1").arg(source.id));
        }
        if ((source.style & dialog::styleDisabled) != 0) {
            widget->setEnabled(false);
        }
        if (source.kind == ControlKind::GroupBox) {
            frames.push_back(widget);
        }
        controls_.push_back({&source, widget});
    }
    // Frames lie beneath the controls they hold, wherever the template lists them.
    for (QWidget* frame : frames) {
        frame->lower();
    }
    for (const Control& control : controls_) {
        fitText(control);
    }
}

void QtDialogHandle::fitText(const Control& control) {
    const ControlTemplate& source = *control.source;
    int needed = 0;
    if (source.kind == ControlKind::CheckBox || source.kind == ControlKind::RadioButton) {
        needed = control.widget->sizeHint().width();
    } else if (source.kind == ControlKind::StaticText &&
               (source.style & (dialog::styleAlignRight | dialog::styleAlignCentre)) == 0) {
        auto* label = qobject_cast<QLabel*>(control.widget);
        needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    } else {
        return;
    }
    const QRect own = pixelRect(source);
    if (needed <= own.width()) {
        control.widget->resize(own.width(), control.widget->height());
        return;
    }
    // The room ends at the dialog's edge, at the frame around the control, and at the next
    // control on the same line.
    constexpr int framePadding = 4; // pixels
    int limit = window_->width() - framePadding;
    for (const Control& other : controls_) {
        if (&other == &control) {
            continue;
        }
        const QRect rect = pixelRect(*other.source);
        if (other.source->kind == ControlKind::GroupBox) {
            if (rect.contains(own)) {
                limit = std::min(limit, rect.right() - framePadding);
            }
        } else if (rect.left() > own.left() && rect.top() <= own.bottom() &&
                   rect.bottom() >= own.top()) {
            limit = std::min(limit, rect.left() - 1);
        }
    }
    int width = std::max(own.width(), std::min(needed, limit - own.left()));
    control.widget->resize(width, control.widget->height());
}

QWidget* QtDialogHandle::makeControl(const ControlTemplate& source, QButtonGroup*& radioGroup) {
    QDialog* parent = window_.data();
    const QRect rect = pixelRect(source);
    switch (source.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        return makeButton(source, rect, radioGroup);
    case ControlKind::GroupBox:
        return makeGroupBox(source, rect);
    case ControlKind::StaticText:
        return makeStaticText(source, rect);
    case ControlKind::Edit:
        return makeEdit(source, rect);
    case ControlKind::DropDownList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        // The template's height is that of the open list; the closed box is as tall as the font
        // needs.
        combo->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
        QObject::connect(combo, &QComboBox::activated, parent,
                         [this, id = source.id] { command(id, dialog::notifySelectionChanged); });
        return combo;
    }
    case ControlKind::Chart: {
        auto* chart = new QtChart(parent);
        chart->setGeometry(rect);
        return chart;
    }
    case ControlKind::Icon:
        return makeIcon(source, rect);
    }
    return new QWidget(parent);
}

// Push buttons, check boxes and radio buttons: each click is the control's command. A radio
// button that starts a group, or the first one, opens a new exclusive group.
QWidget* QtDialogHandle::makeButton(const ControlTemplate& source, const QRect& rect,
                                    QButtonGroup*& radioGroup) {
    QDialog* parent = window_.data();
    const QString text = toQString(source.text);
    QAbstractButton* button = nullptr;
    switch (source.kind) {
    case ControlKind::CheckBox:
        button = new QCheckBox(text, parent);
        break;
    case ControlKind::RadioButton: {
        if ((source.style & dialog::styleGroupStart) != 0 || radioGroup == nullptr) {
            radioGroup = new QButtonGroup(parent);
            radioGroup->setExclusive(true);
        }
        auto* radio = new QRadioButton(text, parent);
        radio->setAutoExclusive(false);
        radioGroup->addButton(radio);
        button = radio;
        break;
    }
    default: {
        auto* push = new QPushButton(text, parent);
        push->setAutoDefault(true);
        push->setDefault(source.kind == ControlKind::DefaultPushButton);
        button = push;
        break;
    }
    }
    button->setGeometry(rect);
    QObject::connect(button, &QAbstractButton::clicked, parent,
                     [this, id = source.id] { command(id, dialog::notifyClicked); });
    return button;
}

QWidget* QtDialogHandle::makeGroupBox(const ControlTemplate& source, const QRect& rect) {
    auto* group = new QGroupBox(toQString(source.text), window_.data());
    group->setGeometry(rect);
    const bool centred = (source.style & dialog::styleAlignCentre) != 0;
    if (centred) {
        group->setAlignment(Qt::AlignHCenter);
    }
    // As the templates were drawn: the frame's top line runs through the middle of the
    // title, so the controls placed a line below the frame's top sit inside it, clear of
    // the line, instead of on it (styles draw the title above the frame).
    const int half = units_.y / 2;
    group->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                       "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: "
                       "top %2; left: %3px; right: %3px; padding: 0 2px; }")
            .arg(half)
            .arg(centred ? QStringLiteral("center") : QStringLiteral("left"))
            .arg(units_.x * 2 / 4 + 2));
    return group;
}

QWidget* QtDialogHandle::makeStaticText(const ControlTemplate& source, const QRect& rect) {
    auto* label = new QLabel(toQString(source.text), window_.data());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Qt::Alignment horizontal = Qt::AlignLeft;
    if ((source.style & dialog::styleAlignRight) != 0) {
        horizontal = Qt::AlignRight;
    } else if ((source.style & dialog::styleAlignCentre) != 0) {
        horizontal = Qt::AlignHCenter;
    }
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setGeometry(rect);
    return label;
}

QWidget* QtDialogHandle::makeEdit(const ControlTemplate& source, const QRect& rect) {
    QDialog* parent = window_.data();
    auto* edit = new QLineEdit(toQString(source.text), parent);
    edit->setGeometry(rect);
    edit->setMaxLength(source.textLimit > 0 ? source.textLimit : defaultEditLimit);
    if ((source.style & dialog::styleDigitsOnly) != 0) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    QObject::connect(edit, &QLineEdit::textEdited, parent,
                     [this, id = source.id] { command(id, dialog::notifyTextChanged); });
    return edit;
}

// The program's icon resource at its own size; a missing one leaves an empty square.
QWidget* QtDialogHandle::makeIcon(const ControlTemplate& source, const QRect& rect) {
    auto* label = new QLabel(window_.data());
    const QPixmap pixmap = iconPixmap(source.iconId, window_->devicePixelRatioF());
    if (!pixmap.isNull()) {
        label->setPixmap(pixmap);
        const QSize size = pixmap.deviceIndependentSize().toSize();
        label->setGeometry(rect.x(), rect.y(), size.width(), size.height());
    } else {
        label->setGeometry(rect.x(), rect.y(), iconSizePx, iconSizePx);
    }
    return label;
}

const QtDialogHandle::Control* QtDialogHandle::find(int32_t id) const {
    if (id == dialog::idStatic) {
        return nullptr;
    }
    for (const Control& control : controls_) {
        if (control.source->id == id) {
            return &control;
        }
    }
    return nullptr;
}

void QtDialogHandle::setChartData(int32_t id, const dialog::ChartData& data) {
    const Control* control = find(id);
    if (auto* chart = control != nullptr ? qobject_cast<QtChart*>(control->widget) : nullptr) {
        chart->setData(data);
    }
}

void QtDialogHandle::setCaption(std::string_view text) {
    if (window_) {
        window_->setWindowTitle(toQString(text));
    }
}

std::string QtDialogHandle::caption() const {
    return window_ ? toStdString(window_->windowTitle()) : std::string();
}

void QtDialogHandle::setItemText(int32_t id, std::string_view text) {
    const Control* control = find(id);
    if (control == nullptr) {
        return;
    }
    QWidget* widget = control->widget;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(toQString(text));
        fitText(*control);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(toQString(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(toQString(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (control->source->kind == ControlKind::StaticText) {
            label->setText(toQString(text));
            fitText(*control);
        }
    }
}

std::string QtDialogHandle::getItemText(int32_t id) const {
    const Control* control = find(id);
    if (control == nullptr) {
        return {};
    }
    QWidget* widget = control->widget;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return toStdString(button->text());
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return toStdString(group->title());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return toStdString(edit->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return toStdString(combo->currentText());
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return toStdString(label->text());
    }
    return {};
}

void QtDialogHandle::checkButton(int32_t id, bool checked) {
    if (auto* box = widgetAs<QCheckBox>(id)) {
        box->setChecked(checked);
    } else if (auto* radio = widgetAs<QRadioButton>(id)) {
        QButtonGroup* group = radio->group();
        if (!checked && group != nullptr && group->exclusive()) {
            // An exclusive group keeps its checked button: let go of it for the moment.
            group->setExclusive(false);
            radio->setChecked(false);
            group->setExclusive(true);
        } else {
            radio->setChecked(checked);
        }
    }
}

bool QtDialogHandle::isButtonChecked(int32_t id) const {
    auto* button = widgetAs<QAbstractButton>(id);
    return button != nullptr && button->isCheckable() && button->isChecked();
}

void QtDialogHandle::enableItem(int32_t id, bool enabled) {
    if (const Control* control = find(id)) {
        control->widget->setEnabled(enabled);
    }
}

bool QtDialogHandle::isItemEnabled(int32_t id) const {
    const Control* control = find(id);
    return control != nullptr && control->widget->isEnabled();
}

void QtDialogHandle::limitText(int32_t id, int32_t limit) {
    if (auto* edit = widgetAs<QLineEdit>(id)) {
        edit->setMaxLength(limit > 0 ? limit : defaultEditLimit);
    }
}

int32_t QtDialogHandle::comboAddString(int32_t id, std::string_view text) {
    auto* combo = widgetAs<QComboBox>(id);
    if (combo == nullptr) {
        return -1;
    }
    combo->addItem(toQString(text));
    // Adding to an empty list selects nothing, as on Windows.
    if (combo->count() == 1) {
        combo->setCurrentIndex(-1);
    }
    return combo->count() - 1;
}

void QtDialogHandle::comboSetSelection(int32_t id, int32_t index) {
    if (auto* combo = widgetAs<QComboBox>(id)) {
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

int32_t QtDialogHandle::comboGetSelection(int32_t id) const {
    auto* combo = widgetAs<QComboBox>(id);
    return combo != nullptr ? combo->currentIndex() : -1;
}

int32_t QtDialogHandle::comboCount(int32_t id) const {
    auto* combo = widgetAs<QComboBox>(id);
    return combo != nullptr ? combo->count() : 0;
}

std::string QtDialogHandle::comboGetText(int32_t id, int32_t index) const {
    auto* combo = widgetAs<QComboBox>(id);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return {};
    }
    return toStdString(combo->itemText(index));
}

bool QtDialogHandle::setTimer(uint32_t id, uint32_t periodMs) {
    if (!window_) {
        return false;
    }
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(window_.data());
        QObject::connect(timer, &QTimer::timeout, window_.data(), [this, id] { this->timer(id); });
    }
    timer->start(static_cast<int>(periodMs));
    return true;
}

void QtDialogHandle::killTimer(uint32_t id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
}

void QtDialogHandle::killAllTimers() {
    for (auto& [id, timer] : timers_) {
        timer->stop();
        timer->deleteLater();
    }
    timers_.clear();
}

void QtDialogHandle::endDialog(int32_t result) {
    if (ended_) {
        return;
    }
    ended_ = true;
    result_ = result;
    // Before the run has shown the dialog (an end in onInit) there is nothing to close.
    if (window_ && window_->isVisible()) {
        window_->QDialog::done(0);
    }
}

void QtDialogHandle::command(int32_t id, int32_t notification) {
    if (!ended_) {
        procedure_.onCommand(*this, id, notification);
    }
}

void QtDialogHandle::timer(uint32_t id) {
    if (!ended_ && timers_.count(id) != 0) {
        procedure_.onTimer(*this, id);
    }
}

void QtDialogHandle::focusFirstControl() {
    for (const Control& control : controls_) {
        QWidget* widget = control.widget;
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

QPixmap iconPixmap(int32_t iconId, double devicePixelRatio) {
    const std::string name = std::to_string(iconId);
    QPixmap pixmap;
    if (devicePixelRatio > 1.0) {
        const std::span<const uint8_t> sharp = resources::findResource("ICON2X", name);
        if (!sharp.empty() &&
            pixmap.loadFromData(sharp.data(), static_cast<uint>(sharp.size()), "PNG")) {
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    const std::span<const uint8_t> bytes = resources::findResource("ICON", name);
    if (!bytes.empty()) {
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
    }
    return pixmap;
}

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    // The Windows average width: the 52 letters' extent / 26, plus one, halved.
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

void giveDialogWindowFlags(QWidget& dialog) {
    // Without CustomizeWindowHint Qt adds the default hints, the minimise and maximise buttons
    // among them.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

QFont dialogFont(const std::string& family, int32_t pointSize) {
    QString name = toQString(family);
    QFont font;
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        font = QFont(name);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    return font;
}

QWidget* controlWidget(const QDialog& dialog, int32_t id) {
    return dialog.findChild<QWidget*>(QStringLiteral("id%1").arg(id), Qt::FindDirectChildrenOnly);
}

QtDialogBackend::QtDialogBackend(OwnerWidget ownerWidget) : ownerWidget_(std::move(ownerWidget)) {}

void QtDialogBackend::whenOpened(int32_t templateId, OpenHook hook) {
    hooks_[templateId].push_back(std::move(hook));
}

int32_t QtDialogBackend::runModal(const DialogTemplate& dialogTemplate,
                                  dialog::DialogProcedure& procedure, window::Window* owner) {
    QWidget* parent = nullptr;
    if (!open_.empty()) {
        parent = open_.back();
    } else if (ownerWidget_) {
        parent = ownerWidget_(owner);
    }
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }

    OpenHook hook;
    auto queued = hooks_.find(dialogTemplate.id);
    if (queued != hooks_.end() && !queued->second.empty()) {
        hook = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
    }

    QtDialogHandle handle(dialogTemplate, procedure, owner, parent);
    QDialog* widget = handle.widget();
    open_.push_back(widget);
    procedure.onInit(handle);
    if (!handle.ended()) {
        QTimer::singleShot(0, widget, [&handle, widget, hook] {
            handle.focusFirstControl();
            if (hook && !handle.ended()) {
                hook(*widget, handle);
            }
        });
        widget->exec();
        // Hidden or taken down by someone else (its owner went away): the run ends with 0.
        if (!handle.ended()) {
            handle.endDialog(0);
        }
    }
    procedure.onDestroy(handle);
    handle.killAllTimers();
    open_.pop_back();
    return handle.result();
}

} // namespace platform::qt

} // namespace quorvane
