// The start-up's choice of calculation script: the built-in one, replaced by "calc.nut" of
// the configuration folder when that loads; a broken file is reported and the built-in script
// loaded again; the operator is warned about an unsigned script until told to hide it.
#pragma once

#include <string>

class ICalculator;
class TIniFile;

// builtinText: the embedded script; calcNutPath: 1251 path of "calc.nut"; ini: "rlk.ini"
// ([calc] ScriptMD5 and HideScriptWarning). Message boxes go through the prompt service.
void LoadCalculationScript(ICalculator& calculator, const std::string& builtinText,
                           const std::string& calcNutPath, TIniFile& ini);

// The caption of the start-up's boxes and the unsigned-script warning.
inline constexpr const char* CalcScriptCaption = "Комплекс РЛК";
inline constexpr const char* UnsignedScriptWarning =
    "Внимание!\nИспользуется сторонний скрипт расчёта\nдопустимых нагрузок и размера нанесенного ущерба.\n"
    "Разработчик ПО \"Комплекс РЛК\"\nне может гарантировать правильность вычислений\nи работоспособность "
    "программы.\n";
