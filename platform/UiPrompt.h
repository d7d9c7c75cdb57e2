// The one way the programs ask or tell the operator something in a message box: every box
// goes through the installed handler, so that tests answer them without a screen.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform {

enum class TPromptKind { Information, Warning, Question };
enum class TPromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TPromptAnswer { Yes, No, Cancel };  // Ok counts as Yes

struct TPromptRequest {
  TPromptKind Kind = TPromptKind::Information;
  TPromptButtons Buttons = TPromptButtons::Ok;
  std::string Caption;   // 1251
  std::string Text;      // 1251
  QWidget* Parent = nullptr;
};

// Answers a request: true for Ok or Yes.
using TPromptHandler = std::function<bool(const TPromptRequest& request)>;

// Shows the box through the installed handler (by default a modal QMessageBox).
bool Prompt(const TPromptRequest& request);
bool Information(const std::string& caption, const std::string& text, QWidget* parent = nullptr);
bool Question(const std::string& caption, const std::string& text, QWidget* parent = nullptr);   // Yes / No

// Installs a handler (an empty one restores the message boxes); returns the previous one.
TPromptHandler SetPromptHandler(TPromptHandler handler);

// A question with three answers (Yes / No / Cancel): through the installed answer handler;
// else through the installed handler, whose true counts as Yes and false as Cancel, so that a
// handler written for two answers never discards anything; else a message box.
TPromptAnswer Ask(const std::string& caption, const std::string& text, QWidget* parent = nullptr);
using TAnswerHandler = std::function<TPromptAnswer(const TPromptRequest& request)>;
TAnswerHandler SetAnswerHandler(TAnswerHandler handler);

// Choosing a file to open, a name to save under, or an existing folder.
enum class TFileDialogKind { Open, Save, Folder };
// The width at which a top-level window's title bar shows its whole caption beside a window
// manager's icon and buttons.
int WholeTitleWidth(const QWidget& window);

struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::Open;
  std::string Caption{};        // 1251; empty for the dialog's own
  std::string Folder{};         // 1251; where the dialog starts, empty for its default
  std::string Filter{};         // 1251, as "texts (*.ext)" entries joined by ";;"
  std::string DefaultSuffix{};  // added to a typed name without one, as "rlkmap"
  QWidget* Parent = nullptr;
};
// The chosen file (1251), or nullopt when the operator cancelled. A file to open must exist; a
// file to save over is confirmed first.
// A request without a folder starts where the last file or folder was chosen in this run, else
// in the user's documents folder; the handler sees the folder filled in.
using TFileDialogHandler = std::function<std::optional<std::string>(const TFileDialogRequest& request)>;
std::optional<std::string> ChooseFile(const TFileDialogRequest& request);
// Where a dialog without a folder of its own starts (1251), and the choice that moves it (an
// empty one forgets the last folder).
std::string FileDialogStartFolder();
void RememberFileDialogChoice(const std::string& chosen, bool isFolder);
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler);

}  // namespace platform
