// The fixture of the journal window tests: the journal record fixture's database with rows
// written straight into journal, vehicle, measurement and photo, a host that answers for the
// main program, and scripted prompts.
#pragma once

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

#include "database/DBCursor.h"
#include "journal/record/tests/JournalFixture.h"
#include "journal/window/JournalHost.h"
#include "platform/UiPrompt.h"

class TTestJournalHost : public TJournalHost {
 public:
  bool Rights[3] = {true, true, true};
  TDESession* OpenSession = nullptr;
  bool CanStatic = true;
  int EditorsOpened = 0;
  int ControlWeighings = 0;
  bool HasRight(int right) const override { return right >= 0 && right < 3 && Rights[right]; }
  TDESession* Session() const override { return OpenSession; }
  bool CanSetStaticRegime() const override { return CanStatic; }
  void ShowEditForm(TEmbeddedForm&, TDEJournal&) override { ++EditorsOpened; }
  void StartControlWeighing(TEmbeddedForm&, int, int, const char*, const char*) override { ++ControlWeighings; }
  int ChosenShift = 0;  // the shift the operator picks in the work-shift dictionary
  int ListedOpenShift = -1;  // the shift the dictionary was told is open (its end not shown)
  void ShowSelectDictionary(TEmbeddedForm&, TDESession& session) override {
    ListedOpenShift = session.OpenShiftId;
    session.Id = ChosenShift;
  }
  int Condition = 0;
  int Assistant = 0;
  int ConditionId() const override { return Condition; }
  int AssistantId() const override { return Assistant; }
  IReporter* TestReporter = nullptr;
  IReporter* Reporter() const override { return TestReporter; }
};

struct TRowSpec {
  int Type = 2;
  std::string Stamp = "2026-12-12 10:00:00";
  int Axles = 2;
  std::string Plate = "А123ВС77";
  int MeasurementType = 1;  // 1 dynamic, 0 static, -1 none
  std::string AxleWeights = "[8000,9000]";
  int SessionId = 1;
  int Photo1 = 0;
  int Photo2 = 0;
  std::string PermitOut{};  // JSON or empty
  int ViolationId = 0;
  std::string VehicleType = "T2";
};

class TJournalWindowFixture : public TJournalFixture {
 protected:
  void SetUp() override {
    TJournalFixture::SetUp();
    FHost.OpenSession = FSession.get();
    FOldPrompt = platform::SetPromptHandler([this](const platform::TPromptRequest& r) {
      FPrompts.push_back(r.Caption + "|" + r.Text);
      return FAnswer;
    });
  }
  void TearDown() override {
    platform::SetPromptHandler(FOldPrompt);
    TJournalFixture::TearDown();
  }

  int AddRow(const TRowSpec& s) {
    TDBCursor c(&FDb);
    int vehicleId = 0;
    if (!s.Plate.empty()) {
      c.Prepare("INSERT INTO vehicle (reg_number) VALUES (:n)");
      c.BindText("n", s.Plate);
      c.Exec();
      vehicleId = c.LastInsertId();
    }
    int measurementId = 0;
    if (s.MeasurementType >= 0) {
      c.Prepare("INSERT INTO measurement (time_stamp, type, total_weight, total_error, speed, axle_weight) "
                "VALUES (:t, :type, 0, 50, 42.4, :w)");
      c.BindText("t", s.Stamp);
      c.BindInt("type", s.MeasurementType);
      c.BindText("w", s.AxleWeights);
      c.Exec();
      measurementId = c.LastInsertId();
    }
    c.Prepare("INSERT INTO journal (vtype, type, time_stamp, automobile_id, session_id, axle_count, violation_id, "
              "measurement_id, photo1_id, photo2_id, permit_out) VALUES (:vtype, :type, :t, :a, :s, :n, :v, :m, "
              ":p1, :p2, :permit)");
    c.BindText("vtype", s.VehicleType);
    c.BindInt("type", s.Type);
    c.BindText("t", s.Stamp);
    c.BindIdOrNull("a", vehicleId, vehicleId == 0);
    c.BindInt("s", s.SessionId);
    c.BindInt("n", s.Axles);
    c.BindInt("v", s.ViolationId);
    c.BindIdOrNull("m", measurementId, measurementId == 0);
    c.BindIdOrNull("p1", s.Photo1, s.Photo1 == 0);
    c.BindIdOrNull("p2", s.Photo2, s.Photo2 == 0);
    if (s.PermitOut.empty()) c.BindNull("permit");
    else c.BindText("permit", s.PermitOut);
    c.Exec();
    return c.LastInsertId();
  }

  // A JPEG of the size in one colour, stored as a photo row; returns its id.
  int AddPhoto(int width, int height, QColor color, int code, const std::string& stamp = "2026-12-12 10:00:00") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return AddPhoto(image, code, stamp);
  }
  // The picture as a JPEG, stored as a photo row; returns its id.
  int AddPhoto(const QImage& image, int code, const std::string& stamp = "2026-12-12 10:00:00") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    TDBCursor c(&FDb);
    c.Prepare("INSERT INTO photo (time_stamp, code, image) VALUES (:t, :c, :i)");
    c.BindText("t", stamp);
    c.BindInt("c", code);
    c.BindBlob("i", bytes.constData(), static_cast<int>(bytes.size()));
    c.Exec();
    return c.LastInsertId();
  }

  TTestJournalHost FHost;
  std::vector<std::string> FPrompts;
  bool FAnswer = true;
  platform::TPromptHandler FOldPrompt;
};
