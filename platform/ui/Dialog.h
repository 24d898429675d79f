#pragma once

#include "platform/Messages.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/Wnd.h"

#include <QPointer>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QEventLoop;

namespace ui {

class Dialog;
class DialogWindow;

// Passed to DoDataExchange: binds a page's control members to the controls
// its template created.
class DataExchange {
public:
    DataExchange(Dialog* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    Dialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Binds control to the template's control with id (once; later calls keep it).
void BindControl(DataExchange* dx, int id, Wnd& control);

// A dialog made from a template in dialog units: modal (DoModal) or modeless
// (Create), owned by another dialog, its controls reached by id and bound to
// members by DoDataExchange, its commands and messages routed through a
// message table. The C++ object and its window live separately: the window
// may be destroyed (DestroyWindow, or with its owner) while the object stays.
//
// A dialog is the engines' progress window (platform::MessageTarget):
// SendMessage from any thread is carried out on the UI thread and returns
// the handler's result; messages a page marks as coalescible (CanCoalesce)
// are queued instead, later ones of the same kind replacing a queued one, in
// order with every other call from that thread.
class Dialog : public Wnd, public platform::MessageTarget {
public:
    explicit Dialog(int templateId, Dialog* parent = nullptr);
    ~Dialog() override;

    // Creates the modeless window owned by owner; shows it when the template is visible.
    bool Create(int templateId, Dialog* owner);
    // Runs the dialog modally; its owner (the parent, else the active page) is
    // disabled meanwhile. Returns the EndDialog result, -1 when it ended on a quit.
    int DoModal();
    // Ends a modal run with result; a modeless dialog is only hidden.
    void EndDialog(int result);
    bool DestroyWindow();

    Dialog* GetOwner() const { return m_pOwner; }
    // Moves this dialog's window to stand centred over other's: in its very
    // place, for windows of one size (a page shown again in place of the
    // page the user leaves).
    void PlaceOver(const Dialog& other);
    // The client area that holds the controls: the parent for child windows
    // a page makes in code (a browser pane). Null without a window. UI thread.
    QWidget* GetClientWidget() const;
    int GetTemplateId() const { return m_nIDTemplate; }
    bool IsModal() const { return m_pModalLoop != nullptr; }
    const DialogUnits& Units() const { return m_units; }

    // The control with id: the bound member, else a wrapper the dialog keeps.
    Wnd* GetDlgItem(int id);
    bool UpdateData(bool saveAndValidate = true);

    LResult SendMessage(MessageId message, WParam wParam, LParam lParam) override;
    // Queues the message for the UI thread and returns at once.
    void PostMessage(MessageId message, WParam wParam, LParam lParam);

    // The dialog whose window holds widget (UI thread).
    static Dialog* FromWidget(const QWidget* widget);
    // The visible, enabled page the user last activated; null when none.
    static Dialog* GetActiveDialog();
    // At exit: every live dialog whose jobs still run is told to stop them.
    static void AbandonAllJobs();

    bool PreTranslateMessage(Msg* msg) override;

    // The base hit test, for handlers that run the default first.
    LResult OnNcHitTest(Point point);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange* dx);
    virtual const MessageMap* GetMessageMap() const;
    virtual LResult WindowProc(MessageId message, WParam wParam, LParam lParam);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void PostNcDestroy() {}

    // True for a message from a worker that may wait in a queue and be
    // replaced by a later one of the same kind (progress positions).
    virtual bool CanCoalesce(MessageId message, WParam wParam, LParam lParam) const;
    // The application is ending, or the page is going, while its jobs run:
    // tell them to stop.
    virtual void OnJobsAbandoned() {}

    // Tells this page's jobs to stop (OnJobsAbandoned), releases them from
    // every UI call and waits for them to end. A page whose jobs use its
    // members calls it first in its destructor.
    void EndJobs();

private:
    friend class DialogWindow;
    friend void BindControl(DataExchange*, int, Wnd&);
    friend class InputFilter;

    bool CreateWindowFromTemplate(Dialog* owner, bool modal);
    void BuildControls(const DialogTemplate& dialogTemplate, QWidget* client);
    void OnWindowGone();
    void OnControlClicked(QWidget* control);
    void OnDragPress(QWidget* window, const QPoint& globalPos, bool& dragging);
    LResult Dispatch(MessageId message, WParam wParam, LParam lParam);

    struct Pending {
        MessageId message = 0;
        WParam wParam = 0;
        LParam lParam = 0;
        bool started = false;
    };

    int m_nIDTemplate;
    Dialog* m_pParentWnd;
    Dialog* m_pOwner = nullptr;
    DialogUnits m_units{Point{6, 13}};
    QEventLoop* m_pModalLoop = nullptr;
    int m_nModalResult = -1;
    std::map<int, QPointer<QWidget>> m_controls;
    std::vector<Wnd*> m_bound;
    std::map<int, std::unique_ptr<Wnd>> m_items;
    std::mutex m_pendingLock;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<char> m_life;
};

} // namespace ui
