// The anchor of the save benchmarks: one weighed vehicle's rows by plain prepared statements on
// the same connection (its measurement, two photos each encoded by the cjpeg tool, its journal
// row with a stored calculation text), in one transaction. A caller may encode the photos
// itself instead (Encode).
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <functional>
#include <string>

#include "database/CppSQLite3DB.h"
#include "platform/ProcessStart.h"

class TPlainJournalInserts {
 public:
  // measurementSql: an INSERT of constant values; journalSql: an INSERT taking measurement_id,
  // measurement1_id, photo1_id, photo2_id and the calculation text as ?1..?5. The photos are
  // `pictureFile` encoded by cjpeg into `jpegFile` at `quality`.
  TPlainJournalInserts(CppSQLite3DB& db, const char* measurementSql, const char* journalSql, std::string pictureFile,
                       std::string jpegFile, int quality)
      : FDb(db), FPictureFile(std::move(pictureFile)), FJpegFile(std::move(jpegFile)), FQuality(quality) {
    sqlite3* handle = db.Handle();
    FCalc = db.ExecuteQuery("SELECT calculations FROM journal ORDER BY id DESC LIMIT 1").TextColumn(0);
    sqlite3_prepare_v2(handle, measurementSql, -1, &FMeasurement, nullptr);
    sqlite3_prepare_v2(handle, "INSERT INTO photo (time_stamp, code, image) VALUES ('2025-12-09 12:00:00', ?, ?)", -1,
                       &FPhoto, nullptr);
    sqlite3_prepare_v2(handle, journalSql, -1, &FJournal, nullptr);
  }
  ~TPlainJournalInserts() {
    sqlite3_finalize(FMeasurement);
    sqlite3_finalize(FPhoto);
    sqlite3_finalize(FJournal);
  }
  TPlainJournalInserts(const TPlainJournalInserts&) = delete;
  TPlainJournalInserts& operator=(const TPlainJournalInserts&) = delete;

  // When set, encodes each photo in place of the cjpeg tool (empty: failed).
  std::function<QByteArray()> Encode;

  // The parts of the last Insert, in milliseconds: the photos' encoding (the cjpeg runs), and the COMMIT (the disk's
  // flush of the transaction); the statements are the rest.
  double ToolMs = 0, CommitMs = 0;

  // Milliseconds, or -1 when the tool or a statement failed.
  double Insert() {
    sqlite3* db = FDb.Handle();
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = sqlite3_step(FMeasurement) == SQLITE_DONE;
    sqlite3_reset(FMeasurement);
    const sqlite3_int64 m = sqlite3_last_insert_rowid(db);
    sqlite3_int64 photos[2] = {0, 0};
    ToolMs = 0;
    for (int slot = 0; slot < 2 && ok; ++slot) {
      const auto toolStart = std::chrono::steady_clock::now();
      const QByteArray jpeg = Encode ? Encode() : ToolJpeg();
      ToolMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - toolStart).count();
      sqlite3_bind_int(FPhoto, 1, slot + 1);
      sqlite3_bind_blob(FPhoto, 2, jpeg.constData(), static_cast<int>(jpeg.size()), SQLITE_TRANSIENT);
      ok = !jpeg.isEmpty() && sqlite3_step(FPhoto) == SQLITE_DONE;
      sqlite3_reset(FPhoto);
      photos[slot] = sqlite3_last_insert_rowid(db);
    }
    sqlite3_bind_int64(FJournal, 1, m);
    sqlite3_bind_int64(FJournal, 2, m);
    sqlite3_bind_int64(FJournal, 3, photos[0]);
    sqlite3_bind_int64(FJournal, 4, photos[1]);
    sqlite3_bind_text(FJournal, 5, FCalc.c_str(), static_cast<int>(FCalc.size()), SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(FJournal) == SQLITE_DONE;
    sqlite3_reset(FJournal);
    const auto commitStart = std::chrono::steady_clock::now();
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    CommitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - commitStart).count();
    return ok ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1;
  }

 private:
  QByteArray ToolJpeg() const {
    if (platform::RunProgramAndWait("/usr/bin", {"cjpeg", "-quality", std::to_string(FQuality), "-outfile", FJpegFile,
                                                 FPictureFile}) != 0)
      return {};
    QFile file(QString::fromStdString(FJpegFile));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  CppSQLite3DB& FDb;
  std::string FPictureFile, FJpegFile;
  int FQuality;
  std::string FCalc;
  sqlite3_stmt* FMeasurement = nullptr;
  sqlite3_stmt* FPhoto = nullptr;
  sqlite3_stmt* FJournal = nullptr;
};
