// The progress window: centred on the desktop before it is first shown, deaf to everything but its own
// creation; and the pump that services it for a given time by draining the queue.
#include "launcher_test.h"

#include "ui/progress.h"

namespace {

constexpr UINT kUserMessage = 0x0400;  // WM_USER
// The dialog manager turns Enter and Escape into WM_COMMAND with these two ids, so both forms are
// tried below.
constexpr WPARAM kIdOk = 1;
constexpr WPARAM kIdCancel = 2;
constexpr WPARAM kVkReturn = 0x0D;
constexpr WPARAM kVkEscape = 0x1B;

// Centring has already happened when this returns, because the dialog procedure runs during
// creation. ProgressWindow is not set here; a test that wants the drain to use the dialog manager
// assigns the result itself.
HWND CreateProgressWindow()
{
    return CreateDialogParamA(sim::ModuleHandle(), "IDD_EXTRACT", nullptr, ProgressDialogProc, 0);
}

// ---- Centring ---------------------------------------------------------------------------------------------------

struct CentringCase {
    RECT desktop;
    LONG width;
    LONG height;
    // The expected top left corner, signed because a window larger than the desktop gets a
    // negative coordinate.
    int x;
    int y;
};

class Centring : public LauncherTest, public ::testing::WithParamInterface<CentringCase> {};

TEST_P(Centring, WindowIsShownAtHalfTheDesktopLessHalfItsSize)
{
    const CentringCase& c = GetParam();
    // Both sizes must be in place before the window is created, since MoveWindow is called during
    // creation.
    sim::SetDesktopRect(c.desktop);
    sim::SetDialogSize(c.width, c.height);

    HWND window = CreateProgressWindow();

    ASSERT_NE(window, nullptr);
    // With no recorded call, at() throws and the test fails instead of reading past the end. The
    // expected coordinates are cast through int64_t so that a negative x such as -30 is
    // sign-extended to the journal's 64 bits.
    sim::Call move = sim::CallsTo("MoveWindow").at(0);
    // The window, x, y, its unchanged size, and no repaint.
    EXPECT_EQ(move.numbers, (std::vector<uint64_t>{(uint64_t)(uintptr_t)window, (uint64_t)(int64_t)c.x,
                                                   (uint64_t)(int64_t)c.y, (uint64_t)c.width, (uint64_t)c.height, 0}));
    sim::WindowState state = *sim::Window(window);
    // A window already visible at this point would appear at its old place and then jump.
    EXPECT_FALSE(state.visibleDuringInitDialog);
    EXPECT_EQ(state.rectWhenShown.left, c.x) << "first shown already centred";
    EXPECT_EQ(state.rectWhenShown.top, c.y);
}

// Halves are rounded down before subtracting: 1024 / 2 - 371 / 2 = 512 - 185 = 327 and 768 / 2 -
// 103 / 2 = 384 - 51 = 333. For the oversized window, 320 - 350 = -30. The last desktop is 1124 -
// 100 = 1024 wide and 818 - 50 = 768 high, so it gives the same corner as the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Centring,
    ::testing::Values(
        // Each size halved on its own: (327, 333), not the (326, 332) of halving the differences.
        CentringCase{{0, 0, 1024, 768}, 371, 103, 327, 333},
        CentringCase{{0, 0, 1023, 767}, 371, 103, 326, 332},
        // Wider than the desktop: a negative x, passed on as it is.
        CentringCase{{0, 0, 640, 480}, 701, 103, -30, 189},
        // The desktop's own left and top enter only through its size.
        CentringCase{{100, 50, 1124, 818}, 371, 103, 327, 333}));

// ---- The dialog procedure -------------------------------------------------------------------------------------

using ProgressDialog = LauncherTest;

TEST_F(ProgressDialog, InitDialog_IsAnsweredWithTrue)
{
    HWND window = CreateProgressWindow();

    // Exactly one message reaches the procedure during creation. Answering it with TRUE leaves the
    // initial focus to the system.
    ASSERT_EQ(sim::DialogProcCalls().size(), 1u);
    EXPECT_EQ(sim::DialogProcCalls()[0].window, window);
    EXPECT_EQ(sim::DialogProcCalls()[0].message, WM_INITDIALOG);
    EXPECT_EQ(sim::DialogProcCalls()[0].result, TRUE);
}

struct Request {
    UINT message;
    WPARAM wParam;
};

class ProgressDialogRequest : public LauncherTest, public ::testing::WithParamInterface<Request> {};

TEST_P(ProgressDialogRequest, CloseEnterOrEscape_ChangesNothing)
{
    HWND window = CreateProgressWindow();
    // Dispatched directly instead of through IsDialogMessageA, so the procedure sees the raw
    // message and nothing translates the keys first.
    MSG message{window, GetParam().message, GetParam().wParam, 0, 0, {0, 0}};

    DispatchMessageA(&message);

    EXPECT_EQ(sim::DialogProcCalls().back().result, 0) << "left to the system's default handling";
    EXPECT_TRUE(sim::Window(window)->exists);
    EXPECT_EQ(sim::CountCalls("DestroyWindow"), 0u);
}

// The default handling of WM_CLOSE in a dialog leads to a command with the cancel id, so that
// command has to be ignored as well for the window to stay open.
INSTANTIATE_TEST_SUITE_P(Messages, ProgressDialogRequest,
                         ::testing::Values(Request{WM_CLOSE, 0}, Request{WM_COMMAND, kIdOk},
                                           Request{WM_COMMAND, kIdCancel}, Request{WM_KEYDOWN, kVkReturn},
                                           Request{WM_KEYDOWN, kVkEscape}, Request{WM_PAINT, 0}));

// ---- Draining the queue -----------------------------------------------------------------------------------------

using Drain = LauncherTest;

TEST_F(Drain, EmptyQueue_TakesOnePeekForAnyWindowAndAllMessages)
{
    DrainMessageQueue();

    ASSERT_EQ(sim::Trace({"PeekMessageA", "IsDialogMessageA", "TranslateMessage", "DispatchMessageA"}),
              (std::vector<std::string>{"PeekMessageA"}));
    sim::Call peek = sim::CallsTo("PeekMessageA")[0];
    // The first argument is the address of the message record, which can differ between runs, so
    // it is only checked for not being null.
    EXPECT_NE(peek.numbers[0], 0u);
    // No window filter, the range 0 to 0, PM_REMOVE.
    EXPECT_EQ((std::vector<uint64_t>(peek.numbers.begin() + 1, peek.numbers.end())),
              (std::vector<uint64_t>{0, 0, 0, PM_REMOVE}));
}

TEST_F(Drain, WithoutProgressWindow_EveryMessageIsTranslatedAndDispatched)
{
    HWND window = CreateProgressWindow();  // on screen, but ProgressWindow stays null
    sim::QueueMessage({sim::Target::Thread, kUserMessage});
    sim::QueueMessage({sim::Target::Dialog, WM_CLOSE});
    // Clearing the journal makes the trace start with the drain and leaves out what creating the
    // window recorded.
    sim::ClearJournal();

    DrainMessageQueue();

    EXPECT_EQ(sim::CountCalls("IsDialogMessageA"), 0u);
    // Two messages give two rounds of peek, translate and dispatch; the last peek finds the queue
    // empty and ends the drain.
    EXPECT_EQ(sim::Trace({"PeekMessageA", "TranslateMessage", "DispatchMessageA"}),
              (std::vector<std::string>{"PeekMessageA", "TranslateMessage", "DispatchMessageA", "PeekMessageA",
                                        "TranslateMessage", "DispatchMessageA", "PeekMessageA"}));
    EXPECT_EQ(sim::DialogProcCalls().back().message, WM_CLOSE) << "dispatched to the window";
    EXPECT_TRUE(sim::Window(window)->exists);
    EXPECT_EQ(sim::PendingMessages(), 0u);
}

TEST_F(Drain, MessageTheDialogManagerTakes_IsNeitherTranslatedNorDispatched)
{
    ProgressWindow = CreateProgressWindow();
    sim::QueueMessage({sim::Target::Dialog, WM_KEYDOWN, kVkEscape});
    sim::ClearJournal();

    DrainMessageQueue();

    // When IsDialogMessageA returns nonzero it has already processed the message, so dispatching
    // it again would deliver it twice.
    EXPECT_EQ(sim::Trace({"PeekMessageA", "IsDialogMessageA", "TranslateMessage", "DispatchMessageA"}),
              (std::vector<std::string>{"PeekMessageA", "IsDialogMessageA", "PeekMessageA"}));
    EXPECT_EQ(sim::CallsTo("IsDialogMessageA")[0].numbers[0], (uint64_t)(uintptr_t)ProgressWindow);
}

TEST_F(Drain, MessageTheDialogManagerRefuses_IsTranslatedAndDispatched)
{
    ProgressWindow = CreateProgressWindow();
    sim::QueueMessage({sim::Target::Thread, kUserMessage});  // not for the dialog: IsDialogMessageA says 0
    sim::ClearJournal();

    DrainMessageQueue();

    EXPECT_EQ(sim::Trace({"PeekMessageA", "IsDialogMessageA", "TranslateMessage", "DispatchMessageA"}),
              (std::vector<std::string>{"PeekMessageA", "IsDialogMessageA", "TranslateMessage", "DispatchMessageA",
                                        "PeekMessageA"}));
}

TEST_F(Drain, QuitMessage_IsDispatchedLikeAnyOtherAndDrainingGoesOn)
{
    // PeekMessageA hands out WM_QUIT like any other message. A drain that stopped there would
    // leave the second message pending and dispatch only one.
    sim::QueueMessage({sim::Target::Thread, WM_QUIT});
    sim::QueueMessage({sim::Target::Thread, kUserMessage});

    DrainMessageQueue();

    std::vector<sim::Call> dispatched = sim::CallsTo("DispatchMessageA");
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0].numbers[0], WM_QUIT);
    EXPECT_EQ(dispatched[1].numbers[0], kUserMessage);
    EXPECT_EQ(sim::PendingMessages(), 0u);
}

// Clears ProgressWindow when it gets WM_USER, as if the window went away in the middle of a drain.
INT_PTR CALLBACK ForgettingDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == kUserMessage)
        ProgressWindow = nullptr;
    // Nonzero only for WM_INITDIALOG; the user message is reported as not handled.
    return message == WM_INITDIALOG;
}

TEST_F(Drain, ProgressWindow_IsReadAfreshForEveryMessage)
{
    ProgressWindow = CreateDialogParamA(sim::ModuleHandle(), "IDD_EXTRACT", nullptr, ForgettingDialogProc, 0);
    sim::QueueMessage({sim::Target::Dialog, kUserMessage});
    sim::QueueMessage({sim::Target::Thread, kUserMessage + 1});
    sim::ClearJournal();

    DrainMessageQueue();

    // The dialog manager delivers the first message to the procedure above, which clears
    // ProgressWindow. The second message therefore skips IsDialogMessageA, whereas a handle kept
    // from the start of the drain would have been passed in again.
    EXPECT_EQ(sim::Trace({"PeekMessageA", "IsDialogMessageA", "TranslateMessage", "DispatchMessageA"}),
              (std::vector<std::string>{"PeekMessageA", "IsDialogMessageA", "PeekMessageA", "TranslateMessage",
                                        "DispatchMessageA", "PeekMessageA"}));
}

// ---- Pumping for a time -----------------------------------------------------------------------------------------

struct PumpCase {
    const char* description;
    DWORD period;
    // What successive GetTickCount calls return; the first value is the start of the wait and the
    // last one ends it.
    std::vector<DWORD> readings;
    // With an empty queue each drain costs exactly one peek, so this is the number of readings
    // less the first and the last.
    size_t drains;
};

// GoogleTest finds this overload through the parameter's type and prints the description instead
// of raw bytes.
void PrintTo(const PumpCase& c, std::ostream* os)
{
    *os << c.description;
}

class Pump : public LauncherTest, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(Pump, DrainsBetweenReadingsUntilThePeriodHasPassed)
{
    const PumpCase& c = GetParam();
    sim::SetTickReadings(c.readings);

    PumpForMilliseconds(c.period);

    EXPECT_EQ(sim::CountCalls("GetTickCount"), c.readings.size()) << "returns at the last scripted reading";
    EXPECT_EQ(sim::CountCalls("PeekMessageA"), c.drains);
}

// In the third case the elapsed times are 0, 100 and 299 ms, each followed by a drain, and then
// 300 ms, which ends the wait. In the fourth, 50 - 7 = 43 is still below 100 and 500 - 7 = 493 is
// not. The wrap works out because unsigned subtraction is modulo 2^32: 44 - 4294967040 gives 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pump,
    ::testing::Values(
        PumpCase{"a period of 0 returns without draining", 0, {5000, 5000}, 0},
        PumpCase{"held up for the whole period before the first drain", 300, {1000, 1300}, 0},
        PumpCase{"drains until exactly the period has passed", 300, {1000, 1000, 1100, 1299, 1300}, 3},
        PumpCase{"a reading beyond the period also ends it", 100, {7, 50, 500}, 1},
        // 256 ms before the wrap; 0 and 43 are 256 and 299 ms later, 44 is 300 ms later.
        PumpCase{"a wrap of the tick count neither ends nor stretches the wait", 300,
                 {4294967040u, 4294967295u, 0, 43, 44}, 3}));

TEST_F(Pump, MessagesArrivingDuringThePeriod_AreHandledBeforeItEnds)
{
    ProgressWindow = CreateProgressWindow();
    sim::SetTicks(0, 10);
    // The message is not there when the wait begins, so a single drain at the start would miss it
    // and leave it pending.
    sim::QueueMessage({sim::Target::Dialog, WM_PAINT, 0, 0, nullptr, 5});  // after the fifth reading

    PumpForMilliseconds(100);

    EXPECT_EQ(sim::PendingMessages(), 0u);
    EXPECT_EQ(sim::DialogProcCalls().back().message, WM_PAINT) << "delivered through the dialog manager";
}

}  // namespace
