#pragma once
#include <stdlib.h>

#include <optional>
#include <string>

namespace duvanta::prueba {

// Sets an environment variable for the life of the object and then puts the old value back.
class VariableEntorno {
 public:
  VariableEntorno(const char* nombre, const std::string& valor) : nombre_(nombre) {
    if (const char* v = ::getenv(nombre)) antes_ = v;
    ::setenv(nombre, valor.c_str(), 1);
  }
  ~VariableEntorno() {
    if (antes_) ::setenv(nombre_, antes_->c_str(), 1);
    else ::unsetenv(nombre_);
  }
  VariableEntorno(const VariableEntorno&) = delete;
  VariableEntorno& operator=(const VariableEntorno&) = delete;

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

}  // namespace duvanta::prueba
