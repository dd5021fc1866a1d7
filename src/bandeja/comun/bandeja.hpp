#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/shell.hpp"

namespace duvanta {

inline constexpr std::string_view ID_BANDEJA = "bandeja";
inline constexpr std::string_view TOOLTIP_INICIAL = "Duvanta · Detenido";

// One entry of the tray menu; an empty id is the separator.
struct ItemMenu {
  std::string id;
  std::string texto;
  bool activo;
};

// The tray menu as it is created, in order.
const std::vector<ItemMenu>& menu_bandeja();

// What choosing a tray menu item does; unknown ids do nothing.
void elegir_item_bandeja(std::string_view id, Shell& shell);

}  // namespace duvanta
