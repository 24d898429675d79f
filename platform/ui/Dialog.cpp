/*
 * Builds Qt windows from numbered dialog templates and drives them through messages.
 * CreateWindowFromTemplate makes the DialogWindow, and BuildControls turns each control template
 * into a widget recorded by id. DoDataExchange and OnInitDialog run after that. Messages reach
 * WindowProc through Dispatch: directly on the UI thread, and by invoking or posting to it from
 * other threads. m_life is reset in the destructor, which lets queued work see that the dialog is
 * gone. DoModal runs its own event loop until EndDialog or the window's destruction ends it.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Button.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageResource.h"
#include "platform/ui/InputFilter.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/ProgressBarWidget.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/PushButtonWidget.h"
#include "platform/ui/WorkerThread.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

const char* const kIdProperty = "trelvane_control_id";
// Each Dialog adds itself in its constructor and removes itself in its destructor; AbandonAllJobs
// walks a copy of this list.
std::vector<Dialog*> g_live; // UI thread

QString FromUtf8(const std::string& text)
{
    // Passing the size keeps embedded NUL bytes and needs no terminator.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where a window of size stands centred in area: area's own corner for a
// window of its size. (QRect::center() lies half a pixel up and left of the
// middle of an even size: each page centred by it opened a pixel up and
// left of the one before.) Positions are of the window frame, as pos() and
// move() take them.
QPoint CentredIn(const QRect& area, const QSize& size)
{
    // The halves are integer divisions. A 200x100 window in an 801x601 area at (0,0) stands at
    // (300,250).
    return area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

} // namespace

void BindControl(DataExchange* dx, int id, Wnd& control)
{
    // Does nothing without a dialog, for an unknown id or a widget that is gone, or when control
    // already wraps that widget. Repeated data exchanges therefore bind each control once.
    Dialog* dialog = dx ? dx->m_pDlgWnd : nullptr;
    if (!dialog)
        return;
    auto it = dialog->m_controls.find(id);
    QWidget* widget = it == dialog->m_controls.end() ? nullptr : it->second.data();
    if (!widget || control.GetSafeHwnd() == widget)
        return;
    control.Attach(widget, id, dialog);
    // The control is recorded so that OnWindowGone can detach it when the window goes.
    dialog->m_bound.push_back(&control);
}

Dialog::Dialog(int templateId, Dialog* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_life(std::make_shared<char>(0))
{
    g_live.push_back(this);
}

Dialog::~Dialog()
{
    // The order is: leave the live list, end jobs while the object is still whole, expire m_life
    // so queued messages are dropped, then destroy the window.
    g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
    EndJobs();
    m_life.reset();
    DestroyWindow();
}

void Dialog::EndJobs()
{
    // Runs only when this dialog has jobs. OnJobsAbandoned comes before the wait.
    if (WorkerThread::HasJobs(this)) {
        // Told to stop first: released from the UI, a job still runs its
        // engine loops until its running flag falls.
        OnJobsAbandoned();
        WorkerThread::AbandonAndWait(this);
    }
}

void Dialog::AbandonAllJobs()
{
    // The loop walks a copy, so a handler that creates or destroys a dialog cannot invalidate it.
    std::vector<Dialog*> live = g_live;
    for (Dialog* dialog : live)
        if (WorkerThread::HasJobs(dialog))
            dialog->OnJobsAbandoned();
}

bool Dialog::Create(int templateId, Dialog* owner)
{
    // Runs on the UI thread. It returns false when a window already exists, the template is
    // unknown or there is no application object.
    return OnUiThread([&] {
        m_nIDTemplate = templateId;
        return CreateWindowFromTemplate(owner, false);
    });
}

bool Dialog::CreateWindowFromTemplate(Dialog* owner, bool modal)
{
    if (m_widget)
        return false;
    const DialogTemplate* dialogTemplate = DialogTemplates::Find(m_nIDTemplate);
    if (!dialogTemplate || !qApp)
        return false;
    InputFilter::Install();
    // Dialog units follow the template's font, so control sizes scale with that font.
    m_units = DialogUnits::ForTemplateFont(dialogTemplate->faceName, dialogTemplate->pointSize);
    QSize client(m_units.ToPixelsX(dialogTemplate->cx), m_units.ToPixelsY(dialogTemplate->cy));
    QWidget* ownerWindow = owner ? owner->GetSafeHwnd() : nullptr;
    bool border = (dialogTemplate->styles & style::Border) != 0;
    // A modal dialog gets no Qt parent; below, it is tied to its owner as a transient window
    // instead.
    auto* window = new DialogWindow(this, modal ? nullptr : ownerWindow, border, client);
    window->setFont(DialogUnits::FontFor(dialogTemplate->faceName, dialogTemplate->pointSize));
    window->setWindowTitle(FromUtf8(dialogTemplate->caption));
    if (modal && ownerWindow) {
        // winId() forces the native window to exist, so windowHandle() is not null.
        window->winId();
        if (window->windowHandle() && ownerWindow->windowHandle())
            window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
    m_pOwner = owner;
    Attach(window, 0, nullptr);
    BuildControls(*dialogTemplate, window->Client());

    // Centred over a visible owner (where it stands, for a page of its
    // size), else on the screen.
    QRect area;
    if (ownerWindow && ownerWindow->isVisible())
        area = QRect(ownerWindow->pos(), ownerWindow->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no visible owner and no screen, area stays invalid and the window keeps its position.
    if (area.isValid())
        window->move(CentredIn(area, window->size()));

    // DoDataExchange binds controls before OnInitDialog runs, so the handler can use them.
    DataExchange dx(this, false);
    DoDataExchange(&dx);
    OnInitDialog();
    // OnInitDialog may have destroyed the window, hence the m_widget check. A modeless window is
    // shown only when its template has the Visible style.
    if (m_widget && (modal || (dialogTemplate->styles & style::Visible))) {
        m_widget->show();
        m_widget->raise();
        m_widget->activateWindow();
    }
    return true;
}

void Dialog::PlaceOver(const Dialog& other)
{
    Ui([&] {
        QWidget* over = other.m_widget.data();
        if (m_widget && over)
            m_widget->move(CentredIn(QRect(over->pos(), over->size()), m_widget->size()));
    });
}

void Dialog::BuildControls(const DialogTemplate& dialogTemplate, QWidget* client)
{
    auto* window = static_cast<DialogWindow*>(m_widget.data());
    QButtonGroup* radios = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // A Group style starts a new radio group. Otherwise consecutive radios share one exclusive
        // QButtonGroup.
        if (control.styles & style::Group)
            radios = nullptr;
        QWidget* widget = nullptr;
        QString text = FromUtf8(control.text);
        switch (control.kind) {
        case ControlKind::PushButton: {
            auto* button = new PushButtonWidget(client);
            button->setText(text);
            // Each clickable control reports its clicks through window->ControlClicked.
            QObject::connect(button, &QPushButton::clicked, window, [window, button] { window->ControlClicked(button); });
            widget = button;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, client);
            // Exclusivity comes from the QButtonGroup rather than from sibling radios under the
            // same parent, so two groups on one client stay independent.
            radio->setAutoExclusive(false);
            if (!radios) {
                radios = new QButtonGroup(window);
                radios->setExclusive(true);
            }
            radios->addButton(radio);
            QObject::connect(radio, &QRadioButton::clicked, window, [window, radio] { window->ControlClicked(radio); });
            widget = radio;
            break;
        }
        case ControlKind::CheckBox: {
            auto* check = new QCheckBox(text, client);
            QObject::connect(check, &QCheckBox::clicked, window, [window, check] { window->ControlClicked(check); });
            widget = check;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox(text, client);
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, client);
            widget = edit;
            break;
        }
        case ControlKind::StaticText: {
            auto* label = new QLabel(client);
            // Texts come from files as well as from us: never read as markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::StaticPicture: {
            auto* label = new QLabel(client);
            label->setObjectName(QStringLiteral("Picture"));
            QImage image = ImageResource::Load(control.imageId);
            if (!image.isNull())
                label->setPixmap(QPixmap::fromImage(image));
            widget = label;
            break;
        }
        case ControlKind::Progress:
            widget = new ProgressBarWidget(client);
            break;
        case ControlKind::ListView:
            if (control.styles & style::ListIcon) {
                auto* icons = new QListWidget(client);
                icons->setViewMode(QListView::IconMode);
                icons->setMovement(QListView::Static);
                icons->setResizeMode(QListView::Adjust);
                icons->setWrapping(true);
                icons->setWordWrap(true);
                icons->setSelectionMode((control.styles & style::ListSingleSel) ? QAbstractItemView::SingleSelection
                                                                                  : QAbstractItemView::ExtendedSelection);
                widget = icons;
            } else {
                auto* report = new QTreeWidget(client);
                report->setRootIsDecorated(false);
                report->setUniformRowHeights(true);
                report->setItemsExpandable(false);
                report->setColumnCount(1);
                report->setHeaderLabels({QString()});
                report->setProperty("columns", 0);
                report->header()->setStretchLastSection(false);
                report->setSelectionMode((control.styles & style::ListSingleSel) ? QAbstractItemView::SingleSelection
                                                                                   : QAbstractItemView::ExtendedSelection);
                widget = report;
            }
            break;
        }
        // Template coordinates are dialog units, mapped to pixels with the metrics of the template
        // font.
        Rect rect = m_units.MapDialogRect(control.x, control.y, control.cx, control.cy);
        widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        if (auto* label = qobject_cast<QLabel*>(widget); label && control.kind == ControlKind::StaticText) {
            // A one-line label keeps its text on one line, widened when our
            // face runs a few pixels longer than the layout allowed.
            QFontMetrics metrics(window->font());
            // A height under two lines counts as one line. For example, a 13-pixel label with a
            // 16-pixel line height stops wrapping and grows to its text width plus 2 when that is
            // wider.
            if (rect.Height() < 2 * metrics.height()) {
                label->setWordWrap(false);
                int needed = metrics.horizontalAdvance(text) + 2;
                if (needed > rect.Width())
                    label->resize(needed, rect.Height());
            }
        }
        // A picture takes the size of its image rather than the template rectangle.
        if (control.kind == ControlKind::StaticPicture) {
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull())
                label->resize(label->pixmap().size());
        }
        // The id is stored on the widget so OnControlClicked can read it back.
        widget->setProperty(kIdProperty, control.id);
        // Input controls take focus from Tab only with the TabStop style; without it, only a click
        // focuses them.
        if (control.kind == ControlKind::PushButton || control.kind == ControlKind::RadioButton
            || control.kind == ControlKind::CheckBox || control.kind == ControlKind::Edit
            || control.kind == ControlKind::ListView)
            widget->setFocusPolicy((control.styles & style::TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        if (control.styles & style::Disabled)
            widget->setEnabled(false);
        widget->setVisible((control.styles & style::Visible) != 0);
        // A control with an id of 0 or less is built but cannot be found by id.
        if (control.id > 0)
            m_controls[control.id] = widget;
    }
}

int Dialog::DoModal()
{
    // Called from another thread, the whole modal run happens on the UI thread while the caller
    // waits for its result.
    if (!UiThread::IsUiThread())
        return OnUiThread([&] { return DoModal(); });
    // Without a parent, the active dialog becomes the owner.
    Dialog* owner = m_pParentWnd ? m_pParentWnd : GetActiveDialog();
    if (!CreateWindowFromTemplate(owner, true))
        return -1;
    QPointer<QWidget> ownerWindow = owner ? owner->GetSafeHwnd() : nullptr;
    // Only an owner that was enabled is disabled and later re-enabled. Because ownerWindow is a
    // QPointer, an owner destroyed during the loop is not touched.
    bool disabledOwner = ownerWindow && ownerWindow->isEnabled();
    if (disabledOwner)
        ownerWindow->setEnabled(false);
    QEventLoop loop;
    // The result stays -1 unless EndDialog sets one. A loop that RunModal reports as ended
    // abnormally also yields -1.
    m_nModalResult = -1;
    bool endedNormally = true;
    if (m_widget) {
        m_pModalLoop = &loop;
        endedNormally = MessageLoop::RunModal(loop);
        m_pModalLoop = nullptr;
    }
    if (disabledOwner && ownerWindow)
        ownerWindow->setEnabled(true);
    int result = endedNormally ? m_nModalResult : -1;
    // The window is destroyed before the owner is reactivated, so focus returns to the owner.
    DestroyWindow();
    if (ownerWindow && ownerWindow->isVisible())
        ownerWindow->activateWindow();
    return result;
}

void Dialog::EndDialog(int result)
{
    OnUiThread([&] {
        m_nModalResult = result;
        // Outside a modal loop, EndDialog only hides a modeless window; the window itself remains.
        if (m_pModalLoop)
            m_pModalLoop->exit(0);
        else if (m_widget)
            m_widget->hide();
    });
}

bool Dialog::DestroyWindow()
{
    return OnUiThread([&] {
        // Returns false when there is no DialogWindow to destroy.
        auto* window = dynamic_cast<DialogWindow*>(m_widget.data());
        if (!window)
            return false;
        // Owned windows go with their owner, and first.
        for (QObject* child : window->children())
            if (auto* owned = dynamic_cast<DialogWindow*>(child))
                if (Dialog* ownedDialog = owned->GetDialog())
                    ownedDialog->DestroyWindow();
        window->Unlink();
        window->hide();
        // Deleted once control is back in the event loop: a handler of one of
        // its own buttons may be the one destroying it.
        window->deleteLater();
        // OnWindowGone runs now rather than at deletion, so wrappers stop reaching the widgets at
        // once.
        OnWindowGone();
        return true;
    });
}

void Dialog::OnWindowGone()
{
    // Bound controls are detached but stay with the page. The wrappers made by GetDlgItem in
    // m_items are destroyed by the clear.
    for (Wnd* control : m_bound)
        control->Detach();
    m_bound.clear();
    m_items.clear();
    m_controls.clear();
    // A modal loop still running ends here, so DoModal returns when the window is destroyed by
    // other means.
    if (m_pModalLoop)
        m_pModalLoop->exit(0);
    Detach();
    // PostNcDestroy comes last, after Detach.
    PostNcDestroy();
}

QWidget* Dialog::GetClientWidget() const
{
    auto* window = dynamic_cast<DialogWindow*>(m_widget.data());
    return window ? window->Client() : nullptr;
}

Wnd* Dialog::GetDlgItem(int id)
{
    return OnUiThread([&]() -> Wnd* {
        auto it = m_controls.find(id);
        if (it == m_controls.end() || it->second.isNull())
            return nullptr;
        QWidget* widget = it->second.data();
        // A widget already wrapped, by BindControl or an earlier call, returns that wrapper, so
        // repeated calls for one id give the same pointer.
        if (Wnd* bound = Wnd::FromWidget(widget))
            return bound;
        std::unique_ptr<Wnd> wrapper;
        // The wrapper type follows the widget class; a widget of any other class gets a plain Wnd.
        if (dynamic_cast<ProgressBarWidget*>(widget))
            wrapper = std::make_unique<ProgressCtrl>();
        else if (qobject_cast<QTreeWidget*>(widget) || qobject_cast<QListWidget*>(widget))
            wrapper = std::make_unique<ListCtrl>();
        else if (qobject_cast<QAbstractButton*>(widget))
            wrapper = std::make_unique<Button>();
        else
            wrapper = std::make_unique<Wnd>();
        wrapper->Attach(widget, id, this);
        Wnd* result = wrapper.get();
        // The dialog owns the wrapper until its window goes.
        m_items[id] = std::move(wrapper);
        return result;
    });
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    return OnUiThread([&] {
        // UpdateData always reports true.
        DataExchange dx(this, saveAndValidate);
        DoDataExchange(&dx);
        return true;
    });
}

LResult Dialog::SendMessage(MessageId message, WParam wParam, LParam lParam)
{
    // On the UI thread the message is handled at once.
    if (UiThread::IsUiThread())
        return Dispatch(message, wParam, lParam);
    std::weak_ptr<char> life = m_life;
    // While a posted message of the same kind has not started, a newer send overwrites its
    // parameters and returns 1. A burst of sends therefore costs one dispatch, carrying the latest
    // values.
    if (CanCoalesce(message, wParam, lParam)) {
        std::shared_ptr<Pending> pending;
        {
            std::lock_guard guard(m_pendingLock);
            // started is set under this lock just before dispatch. A send that arrives later
            // queues a new Pending instead of changing one that is being handled.
            if (m_pending && !m_pending->started && m_pending->message == message) {
                m_pending->wParam = wParam;
                m_pending->lParam = lParam;
                return 1;
            }
            pending = std::make_shared<Pending>();
            pending->message = message;
            pending->wParam = wParam;
            pending->lParam = lParam;
            m_pending = pending;
        }
        UiThread::Post([this, life, pending] {
            if (life.expired())
                return;
            Pending copy;
            {
                std::lock_guard guard(m_pendingLock);
                pending->started = true;
                copy = *pending;
                // A send of another message kind may have replaced m_pending in the meantime; that
                // newer Pending is kept.
                if (m_pending == pending)
                    m_pending.reset();
            }
            // Dispatch runs outside the lock, so a handler may send again.
            Dispatch(copy.message, copy.wParam, copy.lParam);
        });
        return 1;
    }
    LResult result = 0;
    // Sends that are not coalesced wait until the UI thread handles them. If the dialog is
    // destroyed before then, the result is 0.
    UiThread::Invoke([&] {
        if (!life.expired())
            result = Dispatch(message, wParam, lParam);
    });
    return result;
}

void Dialog::PostMessage(MessageId message, WParam wParam, LParam lParam)
{
    std::weak_ptr<char> life = m_life;
    // Posted messages carry no result and are dropped once the dialog is destroyed.
    UiThread::Post([this, life, message, wParam, lParam] {
        if (!life.expired())
            Dispatch(message, wParam, lParam);
    });
}

LResult Dialog::Dispatch(MessageId message, WParam wParam, LParam lParam)
{
    // Without a window, every message answers 0.
    if (!m_widget)
        return 0;
    return WindowProc(message, wParam, lParam);
}

LResult Dialog::WindowProc(MessageId message, WParam wParam, LParam lParam)
{
    // A message-map entry takes precedence over the built-in handling below.
    if (const MessageMap* map = GetMessageMap())
        if (const MessageMapEntry* entry = map->Find(message, wParam, lParam))
            return entry->handler(*this, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        // Only button clicks with IDOK or IDCANCEL have default handling.
        if (HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDOK)
                OnOK();
            else if (LOWORD(wParam) == IDCANCEL)
                OnCancel();
        }
        return 0;
    case WM_NCHITTEST:
        // lParam packs x and y as signed 16-bit halves: 0xFFF6000A gives x 10 and y -10.
        return OnNcHitTest(Point{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)});
    default:
        return 0;
    }
}

const MessageMap* Dialog::GetMessageMap() const
{
    return nullptr;
}

bool Dialog::OnInitDialog()
{
    return true;
}

void Dialog::DoDataExchange(DataExchange*) {}

void Dialog::OnOK()
{
    // Control values are saved before the result is set.
    UpdateData(true);
    EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool Dialog::CanCoalesce(MessageId, WParam, LParam) const
{
    return false;
}

bool Dialog::PreTranslateMessage(Msg*)
{
    return false;
}

LResult Dialog::OnNcHitTest(Point)
{
    return HTCLIENT;
}

void Dialog::OnControlClicked(QWidget* control)
{
    // The id is 0 when the widget carries no id property.
    int id = control->property(kIdProperty).toInt();
    Wnd* wrapper = Wnd::FromWidget(control);
    // An image button whose OnClicked returns false swallows the click.
    if (auto* button = dynamic_cast<ImageButton*>(wrapper); button && !button->OnClicked())
        return;
    // wParam carries the id and BN_CLICKED; lParam carries the wrapper, which is null for a widget
    // that has none.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), reinterpret_cast<LParam>(wrapper));
}

Dialog* Dialog::FromWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // The top-level window decides, so any widget inside a dialog maps to that dialog.
    auto* window = dynamic_cast<DialogWindow*>(widget->window());
    return window ? window->GetDialog() : nullptr;
}

Dialog* Dialog::GetActiveDialog()
{
    // The active dialog is preferred only when it is enabled, as a dialog's owner is not while
    // DoModal runs. Otherwise the last active dialog is used.
    if (auto* active = dynamic_cast<DialogWindow*>(QApplication::activeWindow()))
        if (active->GetDialog() && active->isEnabled())
            return active->GetDialog();
    DialogWindow* last = DialogWindow::LastActive();
    return last ? last->GetDialog() : nullptr;
}

} // namespace ui
