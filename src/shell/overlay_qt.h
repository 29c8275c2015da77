#pragma once
// The overlay's window as the overlay area needs it: made from the configuration, placed over a monitor,
// shown with or without the focus. Used on the UI thread only.
#include "overlay/servicios.h"
#include "platform/pantallas.h"

namespace vq::shell {

class Shell;
class Ventana;

class OverlayQt : public ServiciosOverlay {
public:
  explicit OverlayQt(Shell& shell) : shell_(shell) {}

  bool existe() override;
  Hecho crear() override;
  void destruir() override;
  Hecho atravesable(bool si) override;
  Hecho mostrar(bool foco) override;
  Hecho ocultar() override;
  Hecho colocar(const plataforma::Rectangulo& zona) override;
  Resultado<bool> visible() override;
  plataforma::IdVentana id() override;
  bool transparente() override;
  std::optional<plataforma::Rectangulo> monitor_principal() override;

private:
  Resultado<Ventana*> ventana();
  plataforma::Pantallas& pantallas();

  Shell& shell_;
  // Whether clicks pass through: kept so that each showing applies it to the frame the window manager made
  // for it then (it makes a new one for every mapping).
  bool atravesable_ = false;
};

} // namespace vq::shell
