// The rows of a CSV file of this system as python3's csv module reads them (delimiter ';', code
// page 1251): an outside reader for the CSV report and the CSV export tests.
#pragma once

#include <QProcess>

#include <string>
#include <vector>

#include "platform/Text1251.h"

inline std::vector<std::vector<std::string>> ReadCsvWithPython(const std::string& fileName1251) {
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c",
                "import csv, sys\n"
                "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                "    for row in csv.reader(f, delimiter=';'):\n"
                "        print('|'.join(c.encode('cp1251').hex() for c in row))\n",
                QString::fromStdString(platform::OsPath(fileName1251))});
  python.waitForFinished(60000);
  std::vector<std::vector<std::string>> rows;
  for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
    if (line.isEmpty()) continue;
    std::vector<std::string> cells;
    for (const QByteArray& hex : line.split('|')) cells.push_back(QByteArray::fromHex(hex).toStdString());
    rows.push_back(cells);
  }
  return rows;
}
