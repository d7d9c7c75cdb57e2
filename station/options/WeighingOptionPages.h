// The measuring window's option pages, registered in their order: "Измерения", "Измерения в
// статике", "Фильтрация ТС", "Передача данных".
#pragma once

#include <functional>

// playSound(side, axleCount): the voice player the page "Измерения" tests.
void RegisterWeighingOptionPages(std::function<void(int, int)> playSound);
