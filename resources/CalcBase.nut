Key <- "00000000000000000000000000000000"
// Built-in calculation of permissible loads, overloads and road damage (federal rules).
// Kept here as UTF-8; the build embeds it as Windows-1251 with CR LF and signs the Key line.
// Units: tonnes, metres, kilometres; tariffs in roubles per 100 km, costs in roubles.

InterfaceVersion <- 4
Date <- "2015-03-18"
Name <- "федеральный"

Roadnorms <- [
  { Code = 2,  Name = "автодороги 10 т",      seasonNorm = 0, Ni = 1 },
  { Code = 3,  Name = "автодороги 11,5 т",    seasonNorm = 0, Ni = 2 },
  { Code = 19, Name = "4т - 3т - 3т",         seasonNorm = 1, N1 = 4,    N2 = 3,    N3 = 3 },
  { Code = 20, Name = "5т - 4т - 3т",         seasonNorm = 1, N1 = 5,    N2 = 4,    N3 = 3 },
  { Code = 10, Name = "5т - 4т - 4т",         seasonNorm = 1, N1 = 5,    N2 = 4,    N3 = 4 },
  { Code = 11, Name = "6т - 5т - 4т",         seasonNorm = 1, N1 = 6,    N2 = 5,    N3 = 4 },
  { Code = 16, Name = "6т - 6т - 6т",         seasonNorm = 1, N1 = 6,    N2 = 6,    N3 = 6 },
  { Code = 12, Name = "7т - 6т - 5т",         seasonNorm = 1, N1 = 7,    N2 = 6,    N3 = 5 },
  { Code = 17, Name = "8т - 6т - 6т",         seasonNorm = 1, N1 = 8,    N2 = 6,    N3 = 6 },
  { Code = 13, Name = "8т - 7т - 6т",         seasonNorm = 1, N1 = 8,    N2 = 7,    N3 = 6 },
  { Code = 18, Name = "9т - 7т - 6т",         seasonNorm = 1, N1 = 9,    N2 = 7,    N3 = 6 },
  { Code = 14, Name = "10т - 8т - 7т",        seasonNorm = 1, N1 = 10,   N2 = 8,    N3 = 7 },
  { Code = 15, Name = "11,5т - 10,5т - 9,5т", seasonNorm = 1, N1 = 11.5, N2 = 10.5, N3 = 9.5 },
  { Code = 21, Name = "4т - 3т - 2т",         seasonNorm = 1, N1 = 4,    N2 = 3,    N3 = 2 },
  { Code = 22, Name = "11,5т - 9т - 8т",      seasonNorm = 1, N1 = 11.5, N2 = 9,    N3 = 8 },
  { Code = 23, Name = "8т - 6т - 5т",         seasonNorm = 1, N1 = 8,    N2 = 6,    N3 = 5 },
  { Code = 24, Name = "9т - 7т - 5т",         seasonNorm = 1, N1 = 9,    N2 = 7,    N3 = 5 },
  { Code = 25, Name = "3,5т - 3,5т - 3,5т",   seasonNorm = 1, N1 = 3.5,  N2 = 3.5,  N3 = 3.5 },
  { Code = 26, Name = "5т - 5т - 5т",         seasonNorm = 1, N1 = 5,    N2 = 5,    N3 = 5 },
  { Code = 27, Name = "4,5т - 4т - 3,5т",     seasonNorm = 1, N1 = 4.5,  N2 = 4,    N3 = 3.5 },
  { Code = 28, Name = "4т - 4т - 4т",         seasonNorm = 1, N1 = 4,    N2 = 4,    N3 = 4 },
  { Code = 29, Name = "7т - 7т - 7т",         seasonNorm = 1, N1 = 7,    N2 = 7,    N3 = 7 }
]

Description <- @"Допустимые нагрузки:
постановление Правительства РФ от 15 апреля 2011 г. № 272 ""Об утверждении Правил перевозок грузов автомобильным транспортом"" (в редакции постановления Правительства РФ от 30.12.2011 № 1208).

Размер вреда:
постановление Правительства РФ от 16 ноября 2009 г. № 934 ""О возмещении вреда, причиняемого транспортными средствами, осуществляющими перевозки тяжеловесных грузов по автомобильным дорогам Российской Федерации"" (в редакции постановления Правительства РФ от 16.04.2011 № 282).

С учётом:
приказа Минтранса России от 27 апреля 2011 г. № 125 ""Об утверждении Порядка выдачи специального разрешения на движение по автомобильным дорогам транспортного средства, осуществляющего перевозки тяжеловесных и (или) крупногабаритных грузов"".

Примечания:
1. Превышение осевых нагрузок до 60 % рассчитывается по таблице тарифов без интерполяции, свыше 60 % - линейной экстраполяцией по последнему отрезку таблицы.
2. Превышение полной массы до 50 т рассчитывается по таблице тарифов без интерполяции, свыше 50 т - линейной экстраполяцией по последнему отрезку таблицы.
3. Из допустимых нагрузок, указанных в разрешении, и нормативных принимается большая.
4. Тележки из более чем 3 осей рассчитываются как трёхосные: каждые 3 соседние оси тележки принимаются за одну тележку.
5. Превышение допустимой осевой нагрузки или полной массы на 2 % и менее не учитывается.
6. Повторное значение 7710 в четвёртом столбце таблицы 2 постановления № 282 от 16 апреля 2011 г. считается опечаткой."

function GetInfo() {
  return { Roadnorms = Roadnorms, InterfaceVersion = InterfaceVersion, Date = Date, Name = Name,
           Description = Description }
}

// The range of permissible values of one item over several road norms.
class LimitRange {
  MinLimit = 0
  MaxLimit = 0
  Probability = 0.0

  function Add(minLimit, maxLimit) {
    if (MinLimit > minLimit || MinLimit == 0) MinLimit = minLimit
    if (MaxLimit < maxLimit) MaxLimit = maxLimit
  }

  function CalcProbability(value) {
    if (value < MinLimit) Probability = 0
    else if (value > MaxLimit) Probability = 1
    else if (MaxLimit - MinLimit > 0) Probability = (value - MinLimit) / (MaxLimit - MinLimit)
    else Probability = 0.5
  }

  function GetTable() {
    return { MinLimit = MinLimit, MaxLimit = MaxLimit, Probability = Probability }
  }
}

function LinInterpolation(x, x1, y1, x2, y2) {
  return (x - x1) * (y2 - y1) / (x2 - x1) + y1
}

// Step function over a tariff table: an excess up to a row's bound takes that row's value;
// above the last row the last segment is extended.
function TableTariff(table, column, over) {
  local r = 0
  for (local i = 0; i < table.len(); i++)
    if (table[i][0] < over) r = i
  local last = table.len() - 1
  if (r < last) return table[r + 1][column]
  return LinInterpolation(over, table[last - 1][0], table[last - 1][column], table[last][0], table[last][column])
}

function CalcAxleTariff(data, part, overPercent, airSuspension) {
  local TariffAxle = [
    [0,  0,    0,    0],
    [10, 925,  785,  5260],
    [20, 1120, 950,  7710],
    [30, 2000, 1700, 10960],
    [40, 3125, 2660, 15190],
    [50, 4105, 3490, 21260],
    [60, 5215, 4430, 27330]
  ]
  local column = 1
  if (part.Roadnorm.seasonNorm == 1) column = 3
  else if (airSuspension) column = 2
  return TableTariff(TariffAxle, column, overPercent)
}

function CalcTotalWeightTariff(data, part, over) {
  local TariffFull = [
    [0, 0], [5, 240], [7, 285], [10, 395], [15, 550], [20, 760], [25, 1035], [30, 1365],
    [35, 1730], [40, 2155], [45, 2670], [50, 3255]
  ]
  return TableTariff(TariffFull, 1, over)
}

function GetAxleNorm(data, roadnorm, axle) {
  if (roadnorm.seasonNorm == 1) {
    if (axle.AxleGroupType == 1) return roadnorm.N1
    if (axle.AxleGroupType == 2) return roadnorm.N2
    return roadnorm.N3
  }
  local T = [
    [2.00, 10, 11.5],
    [1.65, 9,  10.5],
    [1.35, 8,  9.0],
    [1.00, 7,  8.0],
    [-1,   6,  7.0]
  ]
  local s = axle.MinSpacing
  local norm = 0
  foreach (row in T) {
    if (s > row[0]) {
      norm = row[roadnorm.Ni]
      break
    }
  }
  // Amendment of decree No. 1208 of 30.12.2011 for roads of 10 t.
  if (roadnorm.Ni == 1 && s > 1.30 && s <= 1.35 && (axle.AirSuspension || axle.Wheel > 1)) norm = 7.5
  return norm
}

function GetTotalWeightNorm(data) {
  local n = data.AxleCount
  local t = data.TrainType
  if (t == 0 || t == 1) {
    if (n == 2) return 18
    if (n == 3) return 25
    if (n == 4) return 32
    return 40
  }
  if (t == 2 || t == 3) {
    if (n == 2) return 40
    if (n == 3) return 28
    if (n == 4) return 36
    return 40
  }
  return 40
}

// Half up to a number of decimals. Tonnes made from kilograms miss a boundary by a last bit
// (10.4 - 0.2 - 10 = 0.2000000000000011), so a step and the 2 % tolerance are decided on the
// excess rounded (per cent to six decimals, tonnes to the kilogram); Over and OverPercent keep
// their computed values.
function RoundHalfUp(value, scale) {
  return floor(value * scale + 0.5) / scale
}

function CalcTariff(data, part, item) {
  item.Over = item.Weight - item.Limit
  item.OverPercent = item.Over * 100.0 / item.Limit
  if (item.IsAxleItem)
    item.Tariff = CalcAxleTariff(data, part, RoundHalfUp(item.OverPercent, 1000000.0), item.AirSuspension)
  else item.Tariff = CalcTotalWeightTariff(data, part, RoundHalfUp(item.Over, 1000.0))
}

function ProcessCalcItem(data, part, item) {
  item.Limit <- item.Permit > item.Norm ? item.Permit : item.Norm
  item.Over <- 0
  item.OverPercent <- 0
  item.Tariff <- 0
  if (!(item.Weight > item.Limit)) return
  if (item.Permit > item.Norm) {
    // A permit: only the damage beyond what the permit already allows is charged.
    local actual = { IsAxleItem = item.IsAxleItem, AirSuspension = item.AirSuspension, Limit = item.Norm,
                     Weight = item.Weight, Over = 0, OverPercent = 0, Tariff = 0 }
    local allowed = { IsAxleItem = item.IsAxleItem, AirSuspension = item.AirSuspension, Limit = item.Norm,
                      Weight = item.Permit, Over = 0, OverPercent = 0, Tariff = 0 }
    CalcTariff(data, part, actual)
    CalcTariff(data, part, allowed)
    item.Over = item.Weight - item.Limit
    item.OverPercent = item.Over * 100.0 / item.Limit
    item.Tariff = actual.Tariff - allowed.Tariff
  } else {
    CalcTariff(data, part, item)
  }
  if (item.Error == 0 && !data.Precalc) item.Tariff = 0
  if (RoundHalfUp(item.OverPercent, 1000000.0) <= 2) item.Tariff = 0
}

function ProcessRoutePart(data, part, result) {
  foreach (norm in Roadnorms) {
    if (norm.Code == part.Roadnorm) {
      part.Roadnorm = norm
      break
    }
  }
  local hasPermit = "Permit" in data
  local axles = []
  foreach (i, axle in data.Axles) {
    axles.append({ Norm = GetAxleNorm(data, part.Roadnorm, axle), Weight = axle.ConsideredWeight,
                   Error = axle.Error, AirSuspension = axle.AirSuspension,
                   Permit = hasPermit ? data.Permit.AxleWeight[i] : 0, IsAxleItem = true })
  }
  local total = { Norm = GetTotalWeightNorm(data), Weight = data.ConsideredTotalWeight, Error = data.TotalError,
                  AirSuspension = false, Permit = hasPermit ? data.Permit.TotalWeight : 0, IsAxleItem = false }
  local damage = 0
  foreach (item in axles) {
    ProcessCalcItem(data, part, item)
    damage += item.Tariff
  }
  ProcessCalcItem(data, part, total)
  damage += total.Tariff
  local cost = damage * 1.0 * part.Km / 100.0 * data.Ttg
  result.Calculations.RouteParts.append({ Axles = axles, TotalWeight = total, Cost = cost })
}

// Widens the ranges of an estimate by one road-norm code; e[0] is the gross weight, then the axles.
function Estimate(data, e, norm) {
  local n = data.AxleCount
  if (n == 2) e[0].Add(18, 18)
  else if (n == 3) e[0].Add(25, 28)
  else if (n == 4) e[0].Add(32, 36)
  else e[0].Add(40, 40)
  for (local i = 1; i < e.len(); i++) {
    if (norm == 2) {
      if (n == 2) e[i].Add(10, 10)
      else e[i].Add(6, 10)
    } else if (norm == 3) {
      if (n == 2) e[i].Add(11.5, 11.5)
      else e[i].Add(7.0, 11.5)
    }
  }
  foreach (road in Roadnorms) {
    if (road.Code == norm && road.seasonNorm == 1) {
      for (local i = 1; i < e.len(); i++) {
        if (n == 2) e[i].Add(road.N1, road.N1)
        else if (n == 3) e[i].Add(road.N2, road.N1)
        else e[i].Add(road.N3, road.N1)
      }
      break
    }
  }
}

function IsIncomplete(data) {
  foreach (s in data.Spacing)
    if (s <= 0) return true
  if (!("Automobile" in data)) return true
  if (data.Automobile.AxleCount != data.AxleCount && !("Trailer" in data)) return true
  return !("RouteParts" in data)
}

function MakeEstimation(data, result) {
  local e = [LimitRange()]
  foreach (axle in data.Axles) e.append(LimitRange())
  foreach (code in data.ActiveRoadnorms) Estimate(data, e, code)
  local probability = 0
  for (local i = 0; i < e.len(); i++) {
    e[i].MinLimit *= 1.02
    e[i].MaxLimit *= 1.02
    e[i].CalcProbability(i == 0 ? data.TotalWeight : data.Axles[i - 1].Weight)
    if (e[i].Probability > probability) probability = e[i].Probability
  }
  local axles = []
  for (local i = 1; i < e.len(); i++) axles.append(e[i].GetTable())
  result.Estimation <- { Axles = axles, TotalWeight = e[0].GetTable(),
                         ViolationScore = (probability * 100 + 0.5).tointeger() }
}

function Calculate(data) {
  local result = { Calculations = { AxleWeight = [], Spacing = [] } }
  data.AxleCount <- data.Axles.len()
  local incomplete = IsIncomplete(data)
  foreach (axle in data.Axles) {
    if (!("Wheel" in axle)) axle.Wheel <- 1
    if (!("AirSuspension" in axle)) axle.AirSuspension <- false
    if (!("Unload" in axle)) axle.Unload <- false
  }
  local spacing = data.Spacing
  foreach (i, axle in data.Axles) {
    local hasPrev = i > 0 && i - 1 < spacing.len()
    local hasNext = i < spacing.len()
    if (hasPrev && hasNext) axle.MinSpacing <- spacing[i - 1] < spacing[i] ? spacing[i - 1] : spacing[i]
    else if (hasPrev) axle.MinSpacing <- spacing[i - 1]
    else if (hasNext) axle.MinSpacing <- spacing[i]
    else axle.MinSpacing <- 20
  }
  foreach (axle in data.Axles) {
    axle.ConsideredWeight <- axle.Weight > axle.Error ? axle.Weight - axle.Error : 0.0
    result.Calculations.AxleWeight.append(axle.ConsideredWeight)
  }
  data.ConsideredTotalWeight <- data.TotalWeight > data.TotalError ? data.TotalWeight - data.TotalError : 0.0
  result.Calculations.TotalWeight <- data.ConsideredTotalWeight
  foreach (s in spacing) result.Calculations.Spacing.append(s)
  if (incomplete) {
    MakeEstimation(data, result)
  } else {
    result.Calculations.RouteParts <- []
    foreach (part in data.RouteParts) ProcessRoutePart(data, part, result)
  }
  return result
}
