// The USER32 side of the simulated Windows: dialogs, rectangles, the scripted message queue, string
// resources and message boxes.
#include "sim_world.h"

#include <cstring>
#include <stdexcept>

using namespace sim::detail;

namespace {

// Lies below the handles CreateDialogParamA hands out, which start at 0x20010. The desktop has no
// WindowRecord, so GetWindowRect has to test for it by value, while MoveWindow and DestroyWindow
// fail on it.
const HWND kDesktop = (HWND)(uintptr_t)0x00010010;
constexpr int kIdOk = 1;

// Destroyed windows keep their record with exists set to false, so being in the map is not enough.
// Null means the handle was never created or is already destroyed.
WindowRecord* LiveWindow(HWND window)
{
    auto found = TheWorld().windows.find(window);
    if (found == TheWorld().windows.end() || !found->second.state.exists)
        return nullptr;
    return &found->second;
}

// Throws std::out_of_range when the handle has no record, so callers make sure of the window
// first.
INT_PTR CallDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DLGPROC procedure = TheWorld().windows.at(window).procedure;
    INT_PTR result = procedure(window, message, wParam, lParam);
    // Recorded after the procedure returns, because the entry holds its result. If the procedure
    // causes another dialog procedure call, that inner call is therefore listed before the outer
    // one.
    TheWorld().dialogProcCalls.push_back(sim::DialogProcCall{window, message, wParam, lParam, result});
    return result;
}

// Changes ASCII letters only. Template names are stored in upper case, so each lookup or removal
// has to pass through here: "idd_extract" finds "IDD_EXTRACT".
std::string Upper(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return upper;
}

// The last dialog created, even if it has been destroyed since, because DestroyWindow does not
// take handles out of the list.
HWND LatestDialog()
{
    const auto& dialogs = TheWorld().dialogs;
    return dialogs.empty() ? nullptr : dialogs.back();
}

// Worked out when the message is peeked, not when it is queued, so a script can queue a message
// for a dialog that does not exist yet. Until a dialog is created, such a message has a null
// recipient, just like a thread message.
HWND Recipient(const sim::ScriptedMessage& message)
{
    switch (message.target) {
    case sim::Target::Dialog:
        return LatestDialog();
    case sim::Target::Thread:
        return nullptr;
    case sim::Target::Explicit:
        return message.window;
    }
    return nullptr;
}

}  // namespace

namespace sim {

void SetDesktopRect(RECT rect)
{
    TheWorld().desktop = rect;
}

// Applies to dialogs created afterwards; existing windows keep their rectangle.
void SetDialogSize(LONG width, LONG height)
{
    TheWorld().dialogWidth = width;
    TheWorld().dialogHeight = height;
}

void RemoveDialogTemplate(std::string_view name)
{
    TheWorld().dialogTemplates.erase(Upper(name));
}

// In creation order, destroyed dialogs included.
std::vector<HWND> Dialogs()
{
    return TheWorld().dialogs;
}

// Unlike LiveWindow, this also reports destroyed windows, with exists set to false. It gives
// nullopt only for a handle that has no record at all.
std::optional<WindowState> Window(HWND window)
{
    auto found = TheWorld().windows.find(window);
    if (found == TheWorld().windows.end())
        return std::nullopt;
    return found->second.state;
}

bool DialogOnScreen()
{
    for (const auto& [handle, window] : TheWorld().windows)
        if (window.state.exists && window.state.visible)
            return true;
    return false;
}

void QueueMessage(ScriptedMessage message)
{
    TheWorld().queue.push_back(message);
}

// Also counts messages that PeekMessageA is still holding back.
size_t PendingMessages()
{
    return TheWorld().queue.size();
}

const std::vector<DialogProcCall>& DialogProcCalls()
{
    return TheWorld().dialogProcCalls;
}

const std::vector<MessageBoxShown>& MessageBoxes()
{
    return TheWorld().messageBoxes;
}

void SetString(UINT id, std::string text)
{
    TheWorld().strings[id] = std::move(text);
}

void RemoveString(UINT id)
{
    TheWorld().strings.erase(id);
}

// A missing id gives an empty string, the same as an id whose text was set to empty.
std::string String(UINT id)
{
    auto found = TheWorld().strings.find(id);
    return found == TheWorld().strings.end() ? std::string() : found->second;
}

}  // namespace sim

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                        LPARAM initParam)
{
    // An integer id is not a readable string, so it is journaled as nullopt. A null name also
    // counts as an integer id.
    size_t call = Begin("CreateDialogParamA", {IS_INTRESOURCE(templateName) ? std::nullopt : Text(templateName)},
                        {Address(instance), Address(owner), Address((const void*)dialogProc), (uint64_t)initParam});
    World& world = TheWorld();
    // IS_INTRESOURCE has to come before Upper, which would read the id as a pointer to text.
    if (ShouldFail("CreateDialogParamA") || (instance != nullptr && instance != sim::ModuleHandle()) ||
        IS_INTRESOURCE(templateName) || !world.dialogTemplates.contains(Upper(templateName)) || dialogProc == nullptr)
        return Finish(call, (HWND) nullptr);

    // Handles go up by 0x10 (0x20010, 0x20020 and so on) and are not reused before the next Reset.
    HWND window = (HWND)(world.nextWindow += 0x10);
    WindowRecord record;
    record.procedure = dialogProc;
    record.state.exists = true;
    record.state.rect = RECT{0, 0, world.dialogWidth, world.dialogHeight};  // the template's position
    record.state.templateName = templateName;
    // Stored before WM_INITDIALOG is sent, so that the procedure can already measure, move or
    // destroy its own window.
    world.windows[window] = record;
    world.dialogs.push_back(window);

    // The procedure gets WM_INITDIALOG before the template's visible style shows the window.
    CallDialogProcedure(window, WM_INITDIALOG, 0, initParam);
    // Looked up in the map again because the local record is a copy from before the procedure ran
    // and misses any move or destruction made there.
    WindowRecord& created = world.windows.at(window);
    created.state.visibleDuringInitDialog = created.state.visible;
    // A dialog that was destroyed during WM_INITDIALOG must not become visible.
    if (created.state.exists) {
        created.state.visible = true;
        created.state.rectWhenShown = created.state.rect;
    }
    return Finish(call, window);
}

BOOL DestroyWindow(HWND window)
{
    size_t call = Begin("DestroyWindow", {}, {Address(window)});
    WindowRecord* record = LiveWindow(window);
    if (ShouldFail("DestroyWindow") || record == nullptr)
        return Finish(call, FALSE);
    // The record is only marked, not erased, so Window can still report the final state. A second
    // DestroyWindow on the same handle fails.
    record->state.exists = false;
    record->state.visible = false;
    return Finish(call, TRUE);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    size_t call = Begin("GetWindowRect", {}, {Address(window)});
    if (ShouldFail("GetWindowRect") || rect == nullptr)
        return Finish(call, FALSE);
    if (window == kDesktop) {
        *rect = TheWorld().desktop;
        return Finish(call, TRUE);
    }
    WindowRecord* record = LiveWindow(window);
    if (record == nullptr)
        return Finish(call, FALSE);
    *rect = record->state.rect;
    return Finish(call, TRUE);
}

HWND GetDesktopWindow(void)
{
    size_t call = Begin("GetDesktopWindow");
    return Finish(call, kDesktop);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    size_t call = Begin("MoveWindow", {},
                        {Address(window), (uint64_t)(int64_t)x, (uint64_t)(int64_t)y, (uint64_t)(int64_t)width,
                         (uint64_t)(int64_t)height, (uint64_t)repaint});
    WindowRecord* record = LiveWindow(window);
    if (ShouldFail("MoveWindow") || record == nullptr)
        return Finish(call, FALSE);
    // RECT holds edges, not sizes: a move to 326, 332 with size 371 by 103 stores {326, 332, 697,
    // 435}.
    record->state.rect = RECT{x, y, x + width, y + height};
    return Finish(call, TRUE);
}

// Returns the first queued message that passes every test. A message that fails one is skipped,
// not waited for, so later messages can overtake it.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    size_t call = Begin("PeekMessageA", {}, {Address(msg), Address(window), filterMin, filterMax, removeFlags});
    World& world = TheWorld();
    for (auto queued = world.queue.begin(); queued != world.queue.end(); ++queued) {
        // Ties delivery to the simulated clock: with a value of 3, the message stays hidden until
        // GetTickCount has been called three times since Reset.
        if (queued->availableAfterReadings > CallNumber("GetTickCount"))
            continue;
        HWND recipient = Recipient(*queued);
        // A null window accepts messages for any recipient, thread messages included.
        if (window != nullptr && recipient != window)
            continue;
        // Two zeros mean no filter; otherwise both ends of the range are included.
        if ((filterMin != 0 || filterMax != 0) && (queued->message < filterMin || queued->message > filterMax))
            continue;
        *msg = MSG{recipient, queued->message, queued->wParam, queued->lParam, world.lastTick, POINT{0, 0}};
        // Remembered so that IsDialogMessageA can recognise this message and give its scripted
        // answer.
        world.lastRetrieved = *msg;
        world.lastRetrievedDialogHandles = queued->dialogHandles;
        // Without PM_REMOVE the message stays queued and the next matching peek returns it again.
        if (removeFlags & PM_REMOVE)
            world.queue.erase(queued);
        return Finish(call, TRUE);
    }
    return Finish(call, FALSE);
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg)
{
    size_t call = Begin("IsDialogMessageA", {}, {Address(dialog), msg->message, Address(msg->hwnd)});
    World& world = TheWorld();
    const std::optional<MSG>& last = world.lastRetrieved;
    // The message counts as the scripted one when window, message and both parameters match the
    // last one retrieved and its script set an answer. The time and point are not compared.
    bool scripted = last && last->hwnd == msg->hwnd && last->message == msg->message &&
                    last->wParam == msg->wParam && last->lParam == msg->lParam && world.lastRetrievedDialogHandles;
    bool forLiveDialog = LiveWindow(dialog) != nullptr && msg->hwnd == dialog;
    // The scripted answer wins; without one, the dialog takes exactly the messages addressed to it
    // while it is alive. A scripted TRUE for another window's message returns TRUE without calling
    // a procedure.
    bool handles = scripted ? *world.lastRetrievedDialogHandles : forLiveDialog;
    // A message the dialog manager takes is handled there: it reaches the dialog procedure.
    if (handles && forLiveDialog)
        CallDialogProcedure(dialog, msg->message, msg->wParam, msg->lParam);
    return Finish(call, handles ? TRUE : FALSE);
}

BOOL TranslateMessage(const MSG* msg)
{
    size_t call = Begin("TranslateMessage", {}, {msg->message, Address(msg->hwnd)});
    bool key = msg->message >= WM_KEYDOWN && msg->message <= 0x0105u;
    return Finish(call, key ? TRUE : FALSE);
}

LRESULT DispatchMessageA(const MSG* msg)
{
    size_t call = Begin("DispatchMessageA", {}, {msg->message, Address(msg->hwnd)});
    // Thread messages have a null window and end here with 0, as do messages for destroyed
    // windows.
    if (LiveWindow(msg->hwnd) == nullptr)
        return Finish(call, (LRESULT)0);
    return Finish(call, (LRESULT)CallDialogProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam));
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferLength)
{
    size_t call = Begin("LoadStringA", {}, {Address(instance), id, Address(buffer), (uint64_t)(int64_t)bufferLength});
    // With no room even for the terminator, nothing may be written.
    if (buffer == nullptr || bufferLength <= 0)
        return Finish(call, 0);
    // Emptied before the checks below, so a failed load leaves an empty string instead of the
    // buffer's old content.
    buffer[0] = 0;
    auto text = TheWorld().strings.find(id);
    if (ShouldFail("LoadStringA") || (instance != nullptr && instance != sim::ModuleHandle()) ||
        text == TheWorld().strings.end())
        return Finish(call, 0);
    // One byte is kept for the terminator: an 8-byte text in a buffer of 5 copies 4 bytes and
    // returns 4.
    size_t length = std::min(text->second.size(), (size_t)bufferLength - 1);
    std::memcpy(buffer, text->second.data(), length);
    buffer[length] = 0;
    return Finish(call, (int)length);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    size_t call = Begin("MessageBoxA", {Text(text), Text(caption)}, {Address(owner), type});
    // An injected failure returns before the box is recorded, so it appears in the journal but not
    // in MessageBoxes.
    if (ShouldFail("MessageBoxA"))
        return Finish(call, 0);
    World& world = TheWorld();
    // Captures whether a dialog was visible and which directory was current at this moment, since
    // both can change later. Null text is stored as an empty string.
    world.messageBoxes.push_back(sim::MessageBoxShown{owner, text ? text : "", Text(caption), type,
                                                      sim::DialogOnScreen(), world.currentDirectory});
    // Answers at once with the OK result, whatever buttons the type asks for.
    return Finish(call, kIdOk);
}
