#pragma once
// The WebView2 COM interfaces this program uses, as method lists in vtable order (after
// IUnknown's three slots). Portable: the Windows build expands them into interface structs
// (bandeja/webview2_com_windows.hpp); the tests read names, counts and IIDs from them.
#include <array>
#include <cstdint>
#include <string_view>

// ICoreWebView2Environment: B96D755E-0319-4E92-A296-23436F46A1FC, 8 slots
#define DUVANTA_ICOREWEBVIEW2ENVIRONMENT(M) \
  M(CreateCoreWebView2Controller, (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)) \
  M(CreateWebResourceResponse, (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response)) \
  M(get_BrowserVersionString, (LPWSTR* versionInfo)) \
  M(add_NewBrowserVersionAvailable, (ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_NewBrowserVersionAvailable, (EventRegistrationToken token))

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler: 4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D, 4 slots
#define DUVANTA_ICOREWEBVIEW2CREATECOREWEBVIEW2ENVIRONMENTCOMPLETEDHANDLER(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Environment* createdEnvironment))

// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler: 6C4819F3-C9B7-4260-8127-C9F5BDE7F68C, 4 slots
#define DUVANTA_ICOREWEBVIEW2CREATECOREWEBVIEW2CONTROLLERCOMPLETEDHANDLER(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Controller* createdController))

// ICoreWebView2Controller: 4D00C0D1-9434-4EB6-8078-8697A560334F, 26 slots
#define DUVANTA_ICOREWEBVIEW2CONTROLLER(M) \
  M(get_IsVisible, (BOOL* isVisible)) \
  M(put_IsVisible, (BOOL isVisible)) \
  M(get_Bounds, (RECT* bounds)) \
  M(put_Bounds, (RECT bounds)) \
  M(get_ZoomFactor, (double* zoomFactor)) \
  M(put_ZoomFactor, (double zoomFactor)) \
  M(add_ZoomFactorChanged, (ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_ZoomFactorChanged, (EventRegistrationToken token)) \
  M(SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor)) \
  M(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON reason)) \
  M(add_MoveFocusRequested, (ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_MoveFocusRequested, (EventRegistrationToken token)) \
  M(add_GotFocus, (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_GotFocus, (EventRegistrationToken token)) \
  M(add_LostFocus, (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_LostFocus, (EventRegistrationToken token)) \
  M(add_AcceleratorKeyPressed, (ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_AcceleratorKeyPressed, (EventRegistrationToken token)) \
  M(get_ParentWindow, (HWND* parentWindow)) \
  M(put_ParentWindow, (HWND parentWindow)) \
  M(NotifyParentWindowPositionChanged, ()) \
  M(Close, ()) \
  M(get_CoreWebView2, (ICoreWebView2** coreWebView2))

// ICoreWebView2: 76ECEACB-0462-4D94-AC83-423A6793775E, 61 slots
#define DUVANTA_ICOREWEBVIEW2(M) \
  M(get_Settings, (ICoreWebView2Settings** settings)) \
  M(get_Source, (LPWSTR* uri)) \
  M(Navigate, (LPCWSTR uri)) \
  M(NavigateToString, (LPCWSTR htmlContent)) \
  M(add_NavigationStarting, (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_NavigationStarting, (EventRegistrationToken token)) \
  M(add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_ContentLoading, (EventRegistrationToken token)) \
  M(add_SourceChanged, (ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_SourceChanged, (EventRegistrationToken token)) \
  M(add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_HistoryChanged, (EventRegistrationToken token)) \
  M(add_NavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_NavigationCompleted, (EventRegistrationToken token)) \
  M(add_FrameNavigationStarting, (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_FrameNavigationStarting, (EventRegistrationToken token)) \
  M(add_FrameNavigationCompleted, (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_FrameNavigationCompleted, (EventRegistrationToken token)) \
  M(add_ScriptDialogOpening, (ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_ScriptDialogOpening, (EventRegistrationToken token)) \
  M(add_PermissionRequested, (ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_PermissionRequested, (EventRegistrationToken token)) \
  M(add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_ProcessFailed, (EventRegistrationToken token)) \
  M(AddScriptToExecuteOnDocumentCreated, (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)) \
  M(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id)) \
  M(ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler)) \
  M(CapturePreview, (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler)) \
  M(Reload, ()) \
  M(PostWebMessageAsJson, (LPCWSTR webMessageAsJson)) \
  M(PostWebMessageAsString, (LPCWSTR webMessageAsString)) \
  M(add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token)) \
  M(remove_WebMessageReceived, (EventRegistrationToken token)) \
  M(CallDevToolsProtocolMethod, (LPCWSTR methodName, LPCWSTR parametersAsJson, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler)) \
  M(get_BrowserProcessId, (UINT32* value)) \
  M(get_CanGoBack, (BOOL* canGoBack)) \
  M(get_CanGoForward, (BOOL* canGoForward)) \
  M(GoBack, ()) \
  M(GoForward, ()) \
  M(GetDevToolsProtocolEventReceiver, (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver)) \
  M(Stop, ()) \
  M(add_NewWindowRequested, (ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_NewWindowRequested, (EventRegistrationToken token)) \
  M(add_DocumentTitleChanged, (ICoreWebView2DocumentTitleChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_DocumentTitleChanged, (EventRegistrationToken token)) \
  M(get_DocumentTitle, (LPWSTR* title)) \
  M(AddHostObjectToScript, (LPCWSTR name, VARIANT* object)) \
  M(RemoveHostObjectFromScript, (LPCWSTR name)) \
  M(OpenDevToolsWindow, ()) \
  M(add_ContainsFullScreenElementChanged, (ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_ContainsFullScreenElementChanged, (EventRegistrationToken token)) \
  M(get_ContainsFullScreenElement, (BOOL* containsFullScreenElement)) \
  M(add_WebResourceRequested, (ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_WebResourceRequested, (EventRegistrationToken token)) \
  M(AddWebResourceRequestedFilter, (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
  M(RemoveWebResourceRequestedFilter, (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
  M(add_WindowCloseRequested, (ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token)) \
  M(remove_WindowCloseRequested, (EventRegistrationToken token))

// ICoreWebView2Settings: E562E4F0-D7FA-43AC-8D71-C05150499F00, 21 slots
#define DUVANTA_ICOREWEBVIEW2SETTINGS(M) \
  M(get_IsScriptEnabled, (BOOL* isScriptEnabled)) \
  M(put_IsScriptEnabled, (BOOL isScriptEnabled)) \
  M(get_IsWebMessageEnabled, (BOOL* isWebMessageEnabled)) \
  M(put_IsWebMessageEnabled, (BOOL isWebMessageEnabled)) \
  M(get_AreDefaultScriptDialogsEnabled, (BOOL* areDefaultScriptDialogsEnabled)) \
  M(put_AreDefaultScriptDialogsEnabled, (BOOL areDefaultScriptDialogsEnabled)) \
  M(get_IsStatusBarEnabled, (BOOL* isStatusBarEnabled)) \
  M(put_IsStatusBarEnabled, (BOOL isStatusBarEnabled)) \
  M(get_AreDevToolsEnabled, (BOOL* areDevToolsEnabled)) \
  M(put_AreDevToolsEnabled, (BOOL areDevToolsEnabled)) \
  M(get_AreDefaultContextMenusEnabled, (BOOL* enabled)) \
  M(put_AreDefaultContextMenusEnabled, (BOOL enabled)) \
  M(get_AreHostObjectsAllowed, (BOOL* allowed)) \
  M(put_AreHostObjectsAllowed, (BOOL allowed)) \
  M(get_IsZoomControlEnabled, (BOOL* enabled)) \
  M(put_IsZoomControlEnabled, (BOOL enabled)) \
  M(get_IsBuiltInErrorPageEnabled, (BOOL* enabled)) \
  M(put_IsBuiltInErrorPageEnabled, (BOOL enabled))

// ICoreWebView2WebMessageReceivedEventHandler: 57213F19-00E6-49FA-8E07-898EA01ECBD2, 4 slots
#define DUVANTA_ICOREWEBVIEW2WEBMESSAGERECEIVEDEVENTHANDLER(M) \
  M(Invoke, (ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args))

// ICoreWebView2WebMessageReceivedEventArgs: 0F99A40C-E962-4207-9E92-E3D542EFF849, 6 slots
#define DUVANTA_ICOREWEBVIEW2WEBMESSAGERECEIVEDEVENTARGS(M) \
  M(get_Source, (LPWSTR* source)) \
  M(get_WebMessageAsJson, (LPWSTR* webMessageAsJson)) \
  M(TryGetWebMessageAsString, (LPWSTR* webMessageAsString))

// ICoreWebView2NavigationStartingEventHandler: 9ADBE429-F36D-432B-9DDC-F8881FBD76E3, 4 slots
#define DUVANTA_ICOREWEBVIEW2NAVIGATIONSTARTINGEVENTHANDLER(M) \
  M(Invoke, (ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args))

// ICoreWebView2NavigationStartingEventArgs: 5B495469-E119-438A-9B18-7604F25F2E49, 10 slots
#define DUVANTA_ICOREWEBVIEW2NAVIGATIONSTARTINGEVENTARGS(M) \
  M(get_Uri, (LPWSTR* uri)) \
  M(get_IsUserInitiated, (BOOL* isUserInitiated)) \
  M(get_IsRedirected, (BOOL* isRedirected)) \
  M(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders** requestHeaders)) \
  M(get_Cancel, (BOOL* cancel)) \
  M(put_Cancel, (BOOL cancel)) \
  M(get_NavigationId, (UINT64* navigationId))

// ICoreWebView2NewWindowRequestedEventHandler: D4C185FE-C81C-4989-97AF-2D3FA7AB5651, 4 slots
#define DUVANTA_ICOREWEBVIEW2NEWWINDOWREQUESTEDEVENTHANDLER(M) \
  M(Invoke, (ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args))

// ICoreWebView2NewWindowRequestedEventArgs: 34ACB11C-FC37-4418-9132-F9C21D1EAFB9, 11 slots
#define DUVANTA_ICOREWEBVIEW2NEWWINDOWREQUESTEDEVENTARGS(M) \
  M(get_Uri, (LPWSTR* uri)) \
  M(put_NewWindow, (ICoreWebView2* newWindow)) \
  M(get_NewWindow, (ICoreWebView2** newWindow)) \
  M(put_Handled, (BOOL handled)) \
  M(get_Handled, (BOOL* handled)) \
  M(get_IsUserInitiated, (BOOL* isUserInitiated)) \
  M(GetDeferral, (ICoreWebView2Deferral** deferral)) \
  M(get_WindowFeatures, (ICoreWebView2WindowFeatures** value))

// ICoreWebView2WebResourceRequestedEventHandler: AB00B74C-15F1-4646-80E8-E76341D25D71, 4 slots
#define DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUESTEDEVENTHANDLER(M) \
  M(Invoke, (ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args))

// ICoreWebView2WebResourceRequestedEventArgs: 453E667F-12C7-49D4-BE6D-DDBE7956F57A, 8 slots
#define DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUESTEDEVENTARGS(M) \
  M(get_Request, (ICoreWebView2WebResourceRequest** request)) \
  M(get_Response, (ICoreWebView2WebResourceResponse** response)) \
  M(put_Response, (ICoreWebView2WebResourceResponse* response)) \
  M(GetDeferral, (ICoreWebView2Deferral** deferral)) \
  M(get_ResourceContext, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context))

// ICoreWebView2WebResourceRequest: 97055CD4-512C-4264-8B5F-E3F446CEA6A5, 10 slots
#define DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUEST(M) \
  M(get_Uri, (LPWSTR* uri)) \
  M(put_Uri, (LPCWSTR uri)) \
  M(get_Method, (LPWSTR* method)) \
  M(put_Method, (LPCWSTR method)) \
  M(get_Content, (IStream** content)) \
  M(put_Content, (IStream* content)) \
  M(get_Headers, (ICoreWebView2HttpRequestHeaders** headers))

// ICoreWebView2WebResourceResponse: AAFCC94F-FA27-48FD-97DF-830EF75AAEC9, 10 slots
#define DUVANTA_ICOREWEBVIEW2WEBRESOURCERESPONSE(M) \
  M(get_Content, (IStream** content)) \
  M(put_Content, (IStream* content)) \
  M(get_Headers, (ICoreWebView2HttpResponseHeaders** headers)) \
  M(get_StatusCode, (int* statusCode)) \
  M(put_StatusCode, (int statusCode)) \
  M(get_ReasonPhrase, (LPWSTR* reasonPhrase)) \
  M(put_ReasonPhrase, (LPCWSTR reasonPhrase))

// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler: B99369F3-9B11-47B5-BC6F-8E7895FCEA17, 4 slots
#define DUVANTA_ICOREWEBVIEW2ADDSCRIPTTOEXECUTEONDOCUMENTCREATEDCOMPLETEDHANDLER(M) \
  M(Invoke, (HRESULT errorCode, LPCWSTR id))

// ICoreWebView2Deferral: C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0, 4 slots
#define DUVANTA_ICOREWEBVIEW2DEFERRAL(M) \
  M(Complete, ())

// ICoreWebView2ScriptDialogOpeningEventHandler: EF381BF9-AFA8-4E37-91C4-8AC48524BDFB, 4 slots
#define DUVANTA_ICOREWEBVIEW2SCRIPTDIALOGOPENINGEVENTHANDLER(M) \
  M(Invoke, (ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args))

// ICoreWebView2ScriptDialogOpeningEventArgs: 7390BB70-ABE0-4843-9529-F143B31B03D6, 11 slots
#define DUVANTA_ICOREWEBVIEW2SCRIPTDIALOGOPENINGEVENTARGS(M) \
  M(get_Uri, (LPWSTR* uri)) \
  M(get_Kind, (COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind)) \
  M(get_Message, (LPWSTR* message)) \
  M(Accept, ()) \
  M(get_DefaultText, (LPWSTR* defaultText)) \
  M(get_ResultText, (LPWSTR* resultText)) \
  M(put_ResultText, (LPCWSTR resultText)) \
  M(GetDeferral, (ICoreWebView2Deferral** deferral))

// Name, parent, method list, IID.
#define DUVANTA_INTERFACES_WEBVIEW2(I) \
  I(ICoreWebView2Environment, IUnknown, DUVANTA_ICOREWEBVIEW2ENVIRONMENT, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC) \
  I(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown, DUVANTA_ICOREWEBVIEW2CREATECOREWEBVIEW2ENVIRONMENTCOMPLETEDHANDLER, 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D) \
  I(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown, DUVANTA_ICOREWEBVIEW2CREATECOREWEBVIEW2CONTROLLERCOMPLETEDHANDLER, 0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C) \
  I(ICoreWebView2Controller, IUnknown, DUVANTA_ICOREWEBVIEW2CONTROLLER, 0x4D00C0D1, 0x9434, 0x4EB6, 0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F) \
  I(ICoreWebView2, IUnknown, DUVANTA_ICOREWEBVIEW2, 0x76ECEACB, 0x0462, 0x4D94, 0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E) \
  I(ICoreWebView2Settings, IUnknown, DUVANTA_ICOREWEBVIEW2SETTINGS, 0xE562E4F0, 0xD7FA, 0x43AC, 0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00) \
  I(ICoreWebView2WebMessageReceivedEventHandler, IUnknown, DUVANTA_ICOREWEBVIEW2WEBMESSAGERECEIVEDEVENTHANDLER, 0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2) \
  I(ICoreWebView2WebMessageReceivedEventArgs, IUnknown, DUVANTA_ICOREWEBVIEW2WEBMESSAGERECEIVEDEVENTARGS, 0x0F99A40C, 0xE962, 0x4207, 0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49) \
  I(ICoreWebView2NavigationStartingEventHandler, IUnknown, DUVANTA_ICOREWEBVIEW2NAVIGATIONSTARTINGEVENTHANDLER, 0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3) \
  I(ICoreWebView2NavigationStartingEventArgs, IUnknown, DUVANTA_ICOREWEBVIEW2NAVIGATIONSTARTINGEVENTARGS, 0x5B495469, 0xE119, 0x438A, 0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49) \
  I(ICoreWebView2NewWindowRequestedEventHandler, IUnknown, DUVANTA_ICOREWEBVIEW2NEWWINDOWREQUESTEDEVENTHANDLER, 0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51) \
  I(ICoreWebView2NewWindowRequestedEventArgs, IUnknown, DUVANTA_ICOREWEBVIEW2NEWWINDOWREQUESTEDEVENTARGS, 0x34ACB11C, 0xFC37, 0x4418, 0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9) \
  I(ICoreWebView2WebResourceRequestedEventHandler, IUnknown, DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUESTEDEVENTHANDLER, 0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71) \
  I(ICoreWebView2WebResourceRequestedEventArgs, IUnknown, DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUESTEDEVENTARGS, 0x453E667F, 0x12C7, 0x49D4, 0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A) \
  I(ICoreWebView2WebResourceRequest, IUnknown, DUVANTA_ICOREWEBVIEW2WEBRESOURCEREQUEST, 0x97055CD4, 0x512C, 0x4264, 0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5) \
  I(ICoreWebView2WebResourceResponse, IUnknown, DUVANTA_ICOREWEBVIEW2WEBRESOURCERESPONSE, 0xAAFCC94F, 0xFA27, 0x48FD, 0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9) \
  I(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown, DUVANTA_ICOREWEBVIEW2ADDSCRIPTTOEXECUTEONDOCUMENTCREATEDCOMPLETEDHANDLER, 0xB99369F3, 0x9B11, 0x47B5, 0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17) \
  I(ICoreWebView2Deferral, IUnknown, DUVANTA_ICOREWEBVIEW2DEFERRAL, 0xC10E7F7B, 0xB585, 0x46F0, 0xA6, 0x23, 0x8B, 0xEF, 0xBF, 0x3E, 0x4E, 0xE0) \
  I(ICoreWebView2ScriptDialogOpeningEventHandler, IUnknown, DUVANTA_ICOREWEBVIEW2SCRIPTDIALOGOPENINGEVENTHANDLER, 0xEF381BF9, 0xAFA8, 0x4E37, 0x91, 0xC4, 0x8A, 0xC4, 0x85, 0x24, 0xBD, 0xFB) \
  I(ICoreWebView2ScriptDialogOpeningEventArgs, IUnknown, DUVANTA_ICOREWEBVIEW2SCRIPTDIALOGOPENINGEVENTARGS, 0x7390BB70, 0xABE0, 0x4843, 0x95, 0x29, 0xF1, 0x43, 0xB3, 0x1B, 0x03, 0xD6)

namespace duvanta::webview2 {

// Has the field widths of the Windows GUID without needing a Windows header. The first three
// groups of the text form are numbers; the last two, of 4 and 12 hex digits, run together in d4
// byte by byte. B96D755E-0319-4E92-A296-23436F46A1FC becomes d1 = 0xB96D755E, d2 = 0x0319, d3 =
// 0x4E92 and d4 = A2 96 23 43 6F 46 A1 FC. Since d1 to d3 are stored in the machine's byte order,
// compare field by field and not against the bytes of the text.
struct Iid {
  uint32_t d1;
  uint16_t d2, d3;
  std::array<uint8_t, 8> d4;
};

// One declared interface: name, IID and its own methods in slot order.
struct InterfazDeclarada {
  // Views a string literal produced by the # operator, so it stays valid for the whole run and
  // owns nothing. The text is the interface name exactly as the row spells it, for example
  // "ICoreWebView2Deferral". DUVANTA_DECLARADA fills this struct by position, so a field that is
  // moved or inserted here must be moved or inserted there too.
  std::string_view nombre;
  // Comes from the numbers in the interface's row of DUVANTA_INTERFACES_WEBVIEW2; the text form in
  // the comment above each list does not reach the table, so a change to one must be made in the
  // other by hand. An IID stands for one fixed vtable: a published COM interface does not grow,
  // and later methods come in a new interface with an IID of its own. Such an interface needs its
  // own list and row, not extra entries in an existing list.
  Iid iid;
  // Entry i is vtable slot 3 + i, because QueryInterface, AddRef and Release take slots 0 to 2. In
  // ICoreWebView2Controller, get_IsVisible is entry 0 and slot 3, while get_CoreWebView2 is entry
  // 22 and slot 25, the last of 26. The fixed size lets interfaces of different lengths share one
  // table; the longest, ICoreWebView2, fills 58 entries and leaves six. Unused entries are empty
  // views, so loop up to cantidad and not to size(). A list of more than 64 methods does not
  // compile until this size is raised.
  std::array<std::string_view, 64> metodos;
  // Counts the filled entries of metodos, from the same list, so the two agree. IUnknown's methods
  // are left out: add 3 to get the slot count written above each list. ICoreWebView2Environment
  // has 5 and so 8 slots, ICoreWebView2Settings 18 and 21, and a handler with Invoke alone 1 and
  // 4. This sum works because each row names IUnknown as its parent; for an interface derived from
  // a longer one, the parent's own methods would have to be added as well.
  int cantidad;
};

// Serves as M to collect names: M(Complete, ()) becomes "Complete" and a comma, so a whole list
// becomes the inside of a braced initializer, where the comma after the last name is allowed. The
// parameters are dropped during preprocessing, which is why HWND, IStream and the handler types
// need no declaration here. The parentheses around each parameter list must stay, even when it is
// empty: they keep its commas inside one macro argument, so that M receives exactly two.
#define DUVANTA_NOMBRE_METODO(nombre, parametros) #nombre,
// Serves as M to count: each entry becomes +1, whatever its name and parameters. Placed after the
// 0 in DUVANTA_DECLARADA, a list turns into one constant sum, so ICoreWebView2Deferral gives 0 +1
// = 1 and ICoreWebView2Environment gives 0 +1 +1 +1 +1 +1 = 5. The leading 0 keeps the expression
// valid for an empty list too. A separate count is needed because metodos has 64 entries for every
// interface, and its size does not tell how many were filled.
#define DUVANTA_CONTAR_METODO(nombre, parametros) +1
// Serves as I: one row becomes one InterfazDeclarada and a comma. The name of a function-like
// macro is not expanded until parentheses follow it, so lista arrives unexpanded and can be used
// twice here, first for the names and then for the count. padre is taken because the rows carry
// it, but it does not enter the table. The last eleven parameters are the IID in the field order
// of Iid; the braces reject a constant too wide for its field, such as 0x10000 for b. A new column
// in the rows needs a new parameter here and in every other macro used as I.
#define DUVANTA_DECLARADA(nombre, padre, lista, a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  InterfazDeclarada{#nombre, Iid{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}}, {lista(DUVANTA_NOMBRE_METODO)}, \
                    0 lista(DUVANTA_CONTAR_METODO)},

// Has one element per row of DUVANTA_INTERFACES_WEBVIEW2, in the same order, 20 in all. The length
// is deduced, so a new interface needs only its list and its row, with no count to update. The
// rows are not sorted by name or IID, so finding one takes a search, and an index may change when
// a row is inserted. As inline constexpr, the table is built by the compiler and shared by the
// sources that include this header. The macros expand at this point, so the #undef has to stay
// below it.
inline constexpr InterfazDeclarada INTERFACES[] = {DUVANTA_INTERFACES_WEBVIEW2(DUVANTA_DECLARADA)};

#undef DUVANTA_DECLARADA

}  // namespace duvanta::webview2
