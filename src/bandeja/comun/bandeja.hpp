#pragma once
#include <cstddef>
#include <optional>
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

// The tray image of each state, by name (the packaged file is the name and ".png").
std::string_view icono_bandeja(EstadoBandeja estado);

// The tray menu as it is created, in order.
const std::vector<ItemMenu>& menu_bandeja();

// The live menu state: texts and enabled states follow the page; items are numbered from
// `primer_comando` for toolkits that identify a chosen item by number.
class MenuBandeja {
 public:
  explicit MenuBandeja(unsigned primer_comando = 0) : primer_(primer_comando) {}

  void fijar(const std::string& texto_boton, const std::string& texto_navegador, bool navegador_activo);
  const std::vector<ItemMenu>& items() const { return items_; }
  unsigned comando(std::size_t indice) const { return primer_ + static_cast<unsigned>(indice); }
  // The id of the item numbered `comando`; none for a separator or a number not ours.
  std::optional<std::string> id_de(unsigned comando) const;

 private:
  unsigned primer_;
  std::vector<ItemMenu> items_ = menu_bandeja();
};

// What choosing a tray menu item does; unknown ids do nothing.
void elegir_item_bandeja(std::string_view id, Shell& shell);

}  // namespace duvanta
