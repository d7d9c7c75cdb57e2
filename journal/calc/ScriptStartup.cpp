/*
 * Chooses the script at start-up. The built-in text is replaced by the file when that exists and
 * loads, and is reloaded after any failure. The operator is warned about an unsigned script unless
 * the warning was hidden for the current digest.
 */
#include "journal/calc/ScriptStartup.h"

#include "core/IniFile.h"
#include "core/Logger.h"
#include "journal/calc/Calculator.h"
#include "platform/Files.h"
#include "platform/UiPrompt.h"

namespace {

void Show(platform::TPromptKind kind, const std::string& text) {
  platform::TPromptRequest request;
  request.Kind = kind;
  request.Caption = CalcScriptCaption;
  request.Text = text;
  platform::Prompt(request);
}

}  // namespace

void LoadCalculationScript(ICalculator& calculator, const std::string& builtinText,
                           const std::string& calcNutPath, TIniFile& ini) {
  calculator.Load(builtinText);  // the result of the first load is not looked at
  if (platform::FileExists(calcNutPath)) {
    const std::optional<std::string> text = platform::ReadWholeFile(calcNutPath);
    if (!text || !calculator.Load(*text)) {
      if (!text) calculator.ErrorText = "Произошёл сбой при подготовке скрипта расчёта.";
      Logger.Error("%s", calculator.ErrorText.c_str());
      Show(platform::TPromptKind::Warning,
           calculator.ErrorText + "\n(" + calcNutPath +
               ")\n\nДля определения допустимых нагрузок и размера вреда\nбудет применяться методика "
               "расчёта по умолчанию.");
      // Reset gives a fresh engine before the built-in text is loaded again; ErrorText keeps the
      // failure.
      calculator.Reset();
      calculator.Load(builtinText);
    }
  }
  // A changed digest clears HideScriptWarning, so a hidden warning holds only for the script it
  // was hidden for.
  if (calculator.ScriptMD5 != ini.ReadString("calc", "ScriptMD5", "")) {
    ini.WriteBool("calc", "HideScriptWarning", false);
    ini.WriteString("calc", "ScriptMD5", calculator.ScriptMD5);
  }
  if (!calculator.ScriptSigned && !ini.ReadBool("calc", "HideScriptWarning", false))
    Show(platform::TPromptKind::Warning, UnsignedScriptWarning);
}
