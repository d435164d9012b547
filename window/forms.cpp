// The toolkit-neutral half of the layer: events, the deferred close, ownership and tab order.
#include <algorithm>

#include "forms.h"

namespace vcl {

TApplication* Application = nullptr;

void TButton::Click() {
  TForm* form = Owner();
  form->BeginHandler();
  if (OnClick) OnClick(this);
  form->EndHandler();
}

void TForm::EndHandler() {
  --handlersRunning_;
  if (handlersRunning_ == 0 && closeRequested_) {
    closeRequested_ = false;
    Close();
  }
}

bool TForm::CloseQuery() {
  if (handlersRunning_ == 0) return true;
  closeRequested_ = true;
  return false;
}

std::vector<TControl*> TForm::TabOrderList() const {
  std::vector<TControl*> ordered;
  for (const auto& control : controls_) ordered.push_back(control.get());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return ordered;
}

void TControl::SetTabOrder(int TabOrder) {
  tabOrder_ = TabOrder;
  owner_->ApplyTabOrder();
}

void TApplication::TakeForm(std::unique_ptr<TForm> form) {
  if (!mainForm_) mainForm_ = std::move(form);
  else extraForms_.push_back(std::move(form));
}

}  // namespace vcl
