// Registers the options pages of documents with the options dialog: "Атрибуты" (the post's
// name and payment requisites) and "Оформление" (document templates and their counters).
#pragma once

class IReporter;

// reporter: the program's reporter for the template picker (not owned; outlives the dialog).
void RegisterDocumentOptionsPages(IReporter* reporter);
