// Lists and pairs that the libraries' calls take and give, so a host can
// build and read presentations, learning modules, the question, exercise
// and presentation libraries' entries, cloud storage's listing, the series
// a DICOMDIR lists and the progress of a sync.
%template(PresentationNarrationVector) std::vector<PresentationFile::Narration>;
%template(NarrationProjectVector) std::vector<PresentationFile::NarrationProject>;
%template(SupplementaryFileVector) std::vector<PresentationFile::SupplementaryFile>;
%template(PresentationItemTypeVector) std::vector<PresentationFile::PresentationItemType>;
%template(LearningModuleVector) std::vector<LearningModule>;
%template(ExerciseInfoVector) std::vector<LearningModule::ExerciseInfo>;
%template(MultipleChoiceExerciseVector) std::vector<MultipleChoiceExercise*>;
%template(QuestionEntryVector) std::vector<QuestionLibrary::QuestionEntry>;
%template(ExerciseEntryVector) std::vector<ExerciseLibrary::ExerciseEntry>;
%template(FileSizeMap) std::map<std::string, unsigned long long>;
%template(PresentationEntryVector) std::vector<PresentationLibrary::PresentationEntry>;
%template(DICOMDIRSeriesVector) std::vector<DICOMDirectory::DICOMDIRSeries>;
// Progress as (item, count).
%include <std_pair.i>
%template(IntPair) std::pair<int32_t, int32_t>;
