/*
 * Gives the pages one way to prompt the user: each helper runs on the UI thread through OnUiThread
 * and forwards to DialogService::Current(). That is the service given to Install, else a
 * QtDialogService built on first use. Current reads the pointer anew on each call, so Install
 * affects the next call.
 */
#include "platform/ui/DialogService.h"

#include "platform/ui/QtDialogService.h"
#include "platform/ui/UiThread.h"

#include <atomic>

namespace ui {

namespace {
// Null means the desktop's own service; atomic, so a store by Install and a load by Current on
// different threads do not race.
std::atomic<DialogService*> g_installed{nullptr};
}

DialogService& DialogService::Current()
{
    if (DialogService* service = g_installed.load())
        return *service;
    // Built only the first time Current finds nothing installed, and kept until exit.
    static QtDialogService desktop;
    return desktop;
}

void DialogService::Install(DialogService* service)
{
    g_installed.store(service);
}

int MessageBox(MessageBoxRequest& request)
{
    // The request is captured by reference, so the closing state the service writes to checked
    // reaches the caller's request.
    return OnUiThread([&] { return DialogService::Current().MessageBox(request); });
}

int MessageBox(Dialog* owner, const std::string& text, const std::string& caption, unsigned type)
{
    MessageBoxRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.type = type;
    return MessageBox(request);
}

bool GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files)
{
    return OnUiThread([&] { return DialogService::Current().GetOpenFileNames(request, files); });
}

bool BrowseForFolder(const FolderDialogRequest& request, std::string& folder)
{
    return OnUiThread([&] { return DialogService::Current().BrowseForFolder(request, folder); });
}

bool OpenWithDesktop(const std::string& pathOrAddress)
{
    return OnUiThread([&] { return DialogService::Current().OpenWithDesktop(pathOrAddress); });
}

} // namespace ui
