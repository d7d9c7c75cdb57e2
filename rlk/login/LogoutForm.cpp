// The logout window.
#include "rlk/login/LogoutForm.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "database/entities/DESession.h"
#include "platform/QtText.h"

TLogoutForm::TLogoutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("LogoutForm");
  setWindowTitle(platform::ToQString("Завершение смены"));
  setFixedSize(281, 161);
  // Each button gets a tooltip only when its hint is not empty, and is appended to the dialog's
  // layout in call order, which sets the top-to-bottom order.
  auto add = [this](const char* name, const char* caption, const char* hint) {
    auto* button = new QPushButton(platform::ToQString(caption), this);
    button->setObjectName(name);
    if (*hint) button->setToolTip(platform::ToQString(hint));
    layout()->addWidget(button);
    return button;
  };
  // Must come before the first add call, because add reaches the layout through layout().
  setLayout(new QVBoxLayout);
  BreakBtn = add("BreakBtn", "Сделать перерыв", "смена может быть продолжена позднее");
  CloseBtn = add("CloseBtn", "Закрыть смену", "при следующем сеансе работы\r\nбудет открыта новая смена");
  CancelBtn = add("CancelBtn", "Отмена", "");  // Esc rejects the dialog as this button does
  // EndCause is set before accept() so that ShowLogoutDialog can read it once exec() returns.
  connect(BreakBtn, &QPushButton::clicked, this, [this] {
    EndCause = static_cast<int>(TSessionEndCause::Break);
    accept();
  });
  connect(CloseBtn, &QPushButton::clicked, this, [this] {
    EndCause = static_cast<int>(TSessionEndCause::Closed);
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns nullopt when the dialog is rejected by Cancel, by Esc or by closing the window, and
// EndCause otherwise.
std::optional<int> ShowLogoutDialog() {
  TLogoutForm form;
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.EndCause;
}
