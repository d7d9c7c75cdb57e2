// The report variables of one loaded journal record: everything a document or a report over
// journal records reads about the vehicle, its weighings, route parts, permit, documents and
// the post, put into the reporter; the road-part band callbacks and the photo callback of
// documents. The record's stored calculation is used as it is: nothing is calculated here.
#pragma once

#include <map>
#include <memory>
#include <string>

class IReporter;
struct TReportData;
class QImage;
class TDEJournal;
class TDEModel;
struct TReportVariablesCache;

class TReportVariables {
 public:
  // Neither is owned: both outlive this object. A cache, when given, is reused and filled with
  // what records of one run share (a run over many records of a few posts and shifts reads
  // each post, shift, model and route once); without one everything is read for this record.
  TReportVariables(TDEJournal& record, IReporter& reporter, TReportVariablesCache* cache = nullptr);

  // Clears the reporter and sets every variable of the record.
  void BuildReportVariables();
  // Sets the variables of road part index under the prefix; nothing past the calculation's parts.
  void SetRoutePartVariables(const std::string& prefix, unsigned index);
  // The repeated band of documents: one row per road part of the route ("ДОР_" variables).
  void RoutePartsFirst();
  void RoutePartsNext();
  bool RoutePartsEof() const;
  // "ФОТО_А" and "ФОТО_Б" receive the record's loaded photos 1 and 2; other names stay.
  void GetReportPicture(const std::string& name, QImage& picture) const;

 private:
  void AddMeasurements();
  void AddPost();
  void AddRecordAndCargo();
  void AddVehicles(const TDEModel& automobile, const TDEModel& trailer);
  void AddContractors();
  void AddRoute();
  void AddAxles(const TDEModel& automobile, const TDEModel& trailer);
  void AddPeopleAndMoney();
  void AddPermit();
  void AddDocuments();
  int RoutePartCount() const;
  std::string OperatorName();

  TDEJournal& FRecord;    // not owned
  IReporter& FReporter;   // not owned
  TReportVariablesCache* FCache;  // not owned; may be null
  unsigned FBandPosition = 0;
  std::string FLocation;  // the post condition's location, read with the post
};

// The reporter's journal-row loader: loads record journalId for a report (no photos, no
// recalculation) from the default database and sets its variables; an id that does not load
// leaves the reporter cleared.
void LoadJournalReportVariables(IReporter& reporter, int journalId);

// LoadJournalReportVariables for many records in turn (an export, a report over the journal):
// one record object serves them all, so its editor tree is built once, not once per record, and
// what the records share (posts, settings, operators, models, routes) is read once per loader:
// a change made while a loader lives is seen by the next one.
class TJournalVariablesLoader {
 public:
  explicit TJournalVariablesLoader(IReporter& reporter);  // not owned: outlives the loader
  ~TJournalVariablesLoader();
  void Load(int journalId);

 private:
  IReporter& FReporter;
  std::unique_ptr<TDEJournal> FRecord;
  std::unique_ptr<TReportVariablesCache> FCache;
};

// Builds the record's variables for one of its documents and points the data's road-part rows
// and pictures at them; the returned object must live until the document is made.
std::shared_ptr<void> PrepareDocumentVariables(TDEJournal& record, IReporter& reporter, TReportData& data);
