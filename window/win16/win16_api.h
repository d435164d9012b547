// The USER and GDI functions of the Win16 backend, through the thunks of user.S, with the values
// of the window messages and styles it uses. Pointers are near pointers into the data segment; the
// thunks make them far. Windows' structures are packed.
#pragma once

#include <cstdint>

namespace win16 {

using Handle = std::uint16_t;

// Both coordinates are signed 16-bit values, so the struct takes 4 bytes and can sit inside
// Message by value.
struct [[gnu::packed]] Point {
  std::int16_t x;
  std::int16_t y;
};

// GetMessage16 and PeekMessage16 fill this. The first three fields take 6 bytes, so lParam must
// sit at offset 6. Without packing, 4-byte alignment would move it to offset 8 and every later
// field would be misread.
struct [[gnu::packed]] Message {
  Handle window;
  std::uint16_t message;
  std::uint16_t wParam;
  std::uint32_t lParam;
  std::uint32_t time;
  Point point;
};
// 2 + 2 + 2 + 4 + 4 + 4 = 18 bytes, with no padding.
static_assert(sizeof(Message) == 18);

// The pointers inside the structure are 32-bit integers because Windows reads them as far
// pointers, while a near pointer member would take only 2 bytes and shift the fields after it.
struct [[gnu::packed]] WindowClass {
  std::uint16_t style;
  std::uint32_t procedure;  // far pointer
  std::int16_t classExtra;
  std::int16_t windowExtra;
  Handle instance;
  Handle icon;
  Handle cursor;
  Handle background;
  std::uint32_t menuName;   // far pointer
  std::uint32_t className;  // far pointer
};
// Seven 16-bit fields and three far pointers: 14 + 12 = 26.
static_assert(sizeof(WindowClass) == 26);

inline constexpr std::uint16_t kClose = 0x0010;                 // WM_CLOSE
inline constexpr std::uint16_t kDestroy = 0x0002;               // WM_DESTROY
inline constexpr std::uint16_t kQuit = 0x0012;                  // WM_QUIT
inline constexpr std::uint16_t kSetFont = 0x0030;               // WM_SETFONT
inline constexpr std::uint16_t kCommand = 0x0111;               // WM_COMMAND
// Win16 numbers the edit messages from WM_USER (0x0400), unlike Win32, so these values are good
// only for this backend. EM_SETSEL takes the start in the low word of lParam and the end in the
// high word.
inline constexpr std::uint16_t kEditSetSelection = 0x0401;      // EM_SETSEL
inline constexpr std::uint16_t kEditLineCount = 0x040A;         // EM_GETLINECOUNT
inline constexpr std::uint16_t kEditLineIndex = 0x040B;         // EM_LINEINDEX
inline constexpr std::uint16_t kEditLineLength = 0x0411;        // EM_LINELENGTH
inline constexpr std::uint16_t kEditReplaceSelection = 0x0412;  // EM_REPLACESEL
inline constexpr std::uint16_t kEditLimitText = 0x0415;         // EM_LIMITTEXT
inline constexpr std::uint16_t kKeyDown = 0x0100;               // WM_KEYDOWN
// In Win16 the notification code is the high word of WM_COMMAND's lParam and the control's handle
// the low word. A menu choice also has 0 there, so the handle has to be tested as well.
inline constexpr std::uint16_t kButtonClicked = 0;              // BN_CLICKED
inline constexpr std::uint16_t kEditOutOfSpace = 0x0500;        // EN_ERRSPACE
inline constexpr std::uint16_t kChildWindow = 5;                // GW_CHILD
inline constexpr std::uint16_t kNextWindow = 2;                 // GW_HWNDNEXT
// Negative indices name the window's built-in values; those from 0 up address its extra bytes.
inline constexpr std::int16_t kStyleLong = -16;                 // GWL_STYLE
inline constexpr std::int16_t kShiftKey = 0x10;                 // VK_SHIFT
inline constexpr std::int16_t kControlKey = 0x11;               // VK_CONTROL
inline constexpr std::int16_t kAltKey = 0x12;                   // VK_MENU

// Caption 0x00C00000, system menu 0x00080000, sizing frame 0x00040000, minimize box 0x00020000 and
// maximize box 0x00010000.
inline constexpr std::uint32_t kOverlappedWindow = 0x00CF0000;  // WS_OVERLAPPEDWINDOW
inline constexpr std::uint32_t kClipChildren = 0x02000000;
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kBorder = 0x00800000;
// The same bit is the maximize box in kOverlappedWindow; it means a tab stop on a child control.
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kEditMultiLine = 0x0004;
inline constexpr std::uint32_t kEditAutoVerticalScroll = 0x0040;
inline constexpr std::uint32_t kEditWantReturn = 0x1000;
inline constexpr std::uint32_t kPushButton = 0x0000;
// 0x8000 as a signed 16-bit number, -32768; the Win32 constant is a different, 32-bit one.
inline constexpr std::int16_t kUseDefault = -0x8000;  // CW_USEDEFAULT
inline constexpr std::uint16_t kShowNormal = 1;       // SW_SHOWNORMAL
// Without this flag a peek leaves the message in the queue, and a loop would meet it again.
inline constexpr std::uint16_t kPeekRemove = 1;       // PM_REMOVE
// Together 0x0013: SetWindowPos16 then ignores its position and size arguments and changes only
// the z-order.
inline constexpr std::uint16_t kNoSizeNoMoveNoActivate = 0x0001 | 0x0002 | 0x0010;
inline constexpr std::uint16_t kSystemFont = 13;  // SYSTEM_FONT
// A resource number with a zero high word takes the place of a name pointer, so LoadCursor16 and
// LoadIcon16 take a plain 32-bit value.
inline constexpr std::uint32_t kArrow = 32512;    // IDC_ARROW, IDI_APPLICATION: MAKEINTRESOURCE
// A window class takes a system color as its index plus one, which keeps index 0 apart from a null
// brush.
inline constexpr Handle kButtonFace = 15 + 1;     // COLOR_BTNFACE + 1
inline constexpr std::uint16_t kBeep = 0;         // MB_OK: the default sound

}  // namespace win16

extern "C" {

using win16::Handle;

std::uint16_t RegisterClass16(const win16::WindowClass* windowClass);
// For a child window menuOrId is the control's id; for a top-level window it is a menu handle. The
// result is 0 on failure.
Handle CreateWindow16(const char* className, const char* caption, std::uint32_t style, std::int16_t x, std::int16_t y,
                      std::int16_t width, std::int16_t height, Handle parent, std::uint16_t menuOrId, Handle instance,
                      std::uint32_t parameter);
std::uint16_t DestroyWindow16(Handle window);
std::uint16_t IsWindow16(Handle window);
void MoveWindow16(Handle window, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                  std::uint16_t repaint);
void SetWindowText16(Handle window, const char* text);
// size includes the terminating zero; the result does not.
std::int16_t GetWindowText16(Handle window, char* buffer, std::int16_t size);
std::int16_t GetWindowTextLength16(Handle window);
void ShowWindow16(Handle window, std::uint16_t show);
void UpdateWindow16(Handle window);
Handle SetFocus16(Handle window);
void SetWindowPos16(Handle window, Handle after, std::int16_t x, std::int16_t y, std::int16_t width,
                    std::int16_t height, std::uint16_t flags);
// lParam is passed as a number, so a string sent through it must already be a far pointer.
std::uint32_t SendMessage16(Handle window, std::uint16_t message, std::uint16_t wParam, std::uint32_t lParam);
std::uint16_t PostMessage16(Handle window, std::uint16_t message, std::uint16_t wParam, std::uint32_t lParam);
std::uint16_t PeekMessage16(win16::Message* message, Handle window, std::uint16_t first, std::uint16_t last,
                            std::uint16_t remove);
// Returns 0 on WM_QUIT, which ends a message loop.
std::uint16_t GetMessage16(win16::Message* message, Handle window, std::uint16_t first, std::uint16_t last);
std::uint16_t TranslateMessage16(const win16::Message* message);
std::uint32_t DispatchMessage16(const win16::Message* message);
Handle GetFocus16();
// The high bit is set while the key is down, so the result is then negative.
std::int16_t GetKeyState16(std::int16_t key);
Handle GetWindow16(Handle window, std::uint16_t relation);
std::uint32_t GetWindowLong16(Handle window, std::int16_t index);
std::uint16_t IsWindowVisible16(Handle window);
std::uint16_t IsWindowEnabled16(Handle window);
std::uint32_t DefWindowProc16(Handle window, std::uint16_t message, std::uint16_t wParam, std::uint32_t lParam);
void PostQuitMessage16(std::int16_t code);
void MessageBeep16(std::uint16_t type);
Handle LoadCursor16(Handle instance, std::uint32_t name);
Handle LoadIcon16(Handle instance, std::uint32_t name);
Handle GetStockObject16(std::int16_t object);

// The window procedure as Windows calls it (user.S), and as it is compiled (native_win16.cpp).
extern char FormWindowProcedure16[];
std::uint32_t FormProcedure(Handle window, std::uint16_t message, std::uint16_t wParam, std::uint32_t lParam);

}  // extern "C"
