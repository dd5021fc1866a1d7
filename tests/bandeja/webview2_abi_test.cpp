/*
 * Checks the table webview2::INTERFACES, entry by entry, against expected values written out by
 * hand. Each row of the test gives an interface name, its IID as text, its total number of vtable
 * slots and a few methods with their slots. The test finds the declared entry by name, turns its
 * IID into text and compares the three kinds of data. It also collects the names it has checked,
 * so that a declared interface without a row makes the test fail too.
 */
#include "bandeja/comun/webview2_abi.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace duvanta {
namespace {

// Prints the IID in upper-case hexadecimal, grouped 8-4-4-4-12, so the expected texts must be
// upper case as well. The fourth group is the first two bytes of d4 and the last group the other
// six. That makes 36 characters and the terminator, which fit in the 40 of the buffer.
std::string texto_iid(const webview2::Iid& i) {
  char b[40];
  std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", i.d1, i.d2, i.d3, i.d4[0],
                i.d4[1], i.d4[2], i.d4[3], i.d4[4], i.d4[5], i.d4[6], i.d4[7]);
  return b;
}

// The runtime's published IIDs and vtable sizes (IUnknown's three slots included), and a few
// methods at their absolute slots: a method list out of order or short of one entry shifts them.
TEST(WebView2Abi, IidsYHuecosComoElRuntime) {
  struct Caso {
    std::string_view nombre;
    // Compared with a std::string below, so EXPECT_EQ looks at the characters and not at the
    // pointers.
    const char* iid;
    int huecos;
    std::vector<std::pair<int, std::string_view>> metodos;
  };
  const Caso casos[] = {
      {"ICoreWebView2Environment", "B96D755E-0319-4E92-A296-23436F46A1FC", 8,
       {{3, "CreateCoreWebView2Controller"}, {4, "CreateWebResourceResponse"}}},
      {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D", 4,
       {{3, "Invoke"}}},
      {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C", 4,
       {{3, "Invoke"}}},
      {"ICoreWebView2Controller", "4D00C0D1-9434-4EB6-8078-8697A560334F", 26,
       {{4, "put_IsVisible"}, {6, "put_Bounds"}, {12, "MoveFocus"}, {23, "NotifyParentWindowPositionChanged"},
        {24, "Close"}, {25, "get_CoreWebView2"}}},
      {"ICoreWebView2", "76ECEACB-0462-4D94-AC83-423A6793775E", 61,
       {{3, "get_Settings"}, {5, "Navigate"}, {7, "add_NavigationStarting"},
        {21, "add_ScriptDialogOpening"}, {27, "AddScriptToExecuteOnDocumentCreated"}, {32, "PostWebMessageAsJson"},
        {34, "add_WebMessageReceived"}, {44, "add_NewWindowRequested"}, {55, "add_WebResourceRequested"},
        {57, "AddWebResourceRequestedFilter"}, {60, "remove_WindowCloseRequested"}}},
      {"ICoreWebView2Settings", "E562E4F0-D7FA-43AC-8D71-C05150499F00", 21,
       {{6, "put_IsWebMessageEnabled"}, {8, "put_AreDefaultScriptDialogsEnabled"}, {12, "put_AreDevToolsEnabled"},
        {14, "put_AreDefaultContextMenusEnabled"}, {16, "put_AreHostObjectsAllowed"},
        {18, "put_IsZoomControlEnabled"}}},
      {"ICoreWebView2WebMessageReceivedEventHandler", "57213F19-00E6-49FA-8E07-898EA01ECBD2", 4, {{3, "Invoke"}}},
      {"ICoreWebView2WebMessageReceivedEventArgs", "0F99A40C-E962-4207-9E92-E3D542EFF849", 6,
       {{3, "get_Source"}, {5, "TryGetWebMessageAsString"}}},
      {"ICoreWebView2NavigationStartingEventHandler", "9ADBE429-F36D-432B-9DDC-F8881FBD76E3", 4, {{3, "Invoke"}}},
      {"ICoreWebView2NavigationStartingEventArgs", "5B495469-E119-438A-9B18-7604F25F2E49", 10,
       {{3, "get_Uri"}, {8, "put_Cancel"}}},
      {"ICoreWebView2NewWindowRequestedEventHandler", "D4C185FE-C81C-4989-97AF-2D3FA7AB5651", 4, {{3, "Invoke"}}},
      {"ICoreWebView2NewWindowRequestedEventArgs", "34ACB11C-FC37-4418-9132-F9C21D1EAFB9", 11,
       {{3, "get_Uri"}, {6, "put_Handled"}, {10, "get_WindowFeatures"}}},
      {"ICoreWebView2WebResourceRequestedEventHandler", "AB00B74C-15F1-4646-80E8-E76341D25D71", 4, {{3, "Invoke"}}},
      {"ICoreWebView2WebResourceRequestedEventArgs", "453E667F-12C7-49D4-BE6D-DDBE7956F57A", 8,
       {{3, "get_Request"}, {5, "put_Response"}}},
      {"ICoreWebView2WebResourceRequest", "97055CD4-512C-4264-8B5F-E3F446CEA6A5", 10, {{3, "get_Uri"}}},
      {"ICoreWebView2WebResourceResponse", "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9", 10, {{9, "put_ReasonPhrase"}}},
      {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "B99369F3-9B11-47B5-BC6F-8E7895FCEA17",
       4, {{3, "Invoke"}}},
      {"ICoreWebView2Deferral", "C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0", 4, {{3, "Complete"}}},
      {"ICoreWebView2ScriptDialogOpeningEventHandler", "EF381BF9-AFA8-4E37-91C4-8AC48524BDFB", 4, {{3, "Invoke"}}},
      {"ICoreWebView2ScriptDialogOpeningEventArgs", "7390BB70-ABE0-4843-9529-F143B31B03D6", 11,
       {{3, "get_Uri"}, {4, "get_Kind"}, {5, "get_Message"}, {6, "Accept"}, {10, "GetDeferral"}}},
  };
  std::set<std::string_view> vistas;
  for (const auto& c : casos) {
    // Stays null when no declared entry has this name. The ASSERT below then ends the test,
    // because the checks after it dereference the pointer.
    const webview2::InterfazDeclarada* i = nullptr;
    for (const auto& d : webview2::INTERFACES)
      if (d.nombre == c.nombre) i = &d;
    ASSERT_NE(i, nullptr) << c.nombre;
    vistas.insert(c.nombre);
    EXPECT_EQ(texto_iid(i->iid), c.iid) << c.nombre;
    // The declared count leaves out IUnknown's three methods, so they are added here: 26 slots for
    // ICoreWebView2Controller mean 23 declared methods.
    EXPECT_EQ(3 + i->cantidad, c.huecos) << c.nombre;
    // Slots are absolute, while the declared list starts after IUnknown: slot 3 is index 0, and
    // get_CoreWebView2 at slot 25 is index 22, the last of 23.
    for (const auto& [hueco, metodo] : c.metodos) EXPECT_EQ(i->metodos.at(hueco - 3), metodo) << c.nombre << " " << hueco;
  }
  // Every declared interface is checked here.
  EXPECT_EQ(vistas.size(), std::size(webview2::INTERFACES));
}

}  // namespace
}  // namespace duvanta
