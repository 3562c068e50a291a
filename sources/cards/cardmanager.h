#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "cards/cardrecord.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

class Core;
class CSharpCallback;
namespace leveldb
{
class DB;
}

// The cards of one project by id, ids in bytewise order.
typedef std::map<std::string, CardRecord> ProjectCards;

// Keeps the user's cards: one LevelDB store in LocalAppData "cards" whose
// keys are "<project name>::<card id>" and whose values are serialised
// records, the cards' pictures under UserPictures, and ".ovc" card files.
// Without a store (it could not be opened) every store operation answers as
// for an empty store. Main thread only, except the save task and the
// restore requests.
class ORV_API CardManager
{
public:
    CardManager();
    // core may be null (the legacy import); it must outlive the manager.
    explicit CardManager(Core* core);
    ~CardManager();
    CardManager(const CardManager&) = delete;
    CardManager& operator=(const CardManager&) = delete;

    // A card of the current view: the viewer's pose, the placement, frame
    // and render settings of the current project and of an attached one.
    // Nothing is stored. Without a current project (logged) a default card.
    CardRecord CreateCard();

    // Stores the card with its picture and thumbnail on the task pool and
    // writes the picture under UserPictures; returns that picture's path
    // relative to UserPictures ("<project>/<date>.png") at once. The
    // card-saved callback runs in a later TaskManager::Update once stored;
    // written, when given, runs there too once the picture is on disk or
    // could not be written (false), while the manager lives.
    std::string SaveCard(CardRecord card, Raster image, std::function<void(bool)> written = nullptr);
    // The picture alone as "<date>.png" at the top of UserPictures, written
    // and reported the way SaveCard does; returns that relative path.
    std::string SavePicture(Raster image, std::function<void(bool)> written);

    bool SaveCardToDB(const std::string& projectName, const std::string& cardId, const CardRecord& card);
    // A default record when the card is missing or its value is damaged.
    CardRecord GetCard(const std::string& projectName, const std::string& cardId);
    // Deleting a missing card succeeds.
    bool DeleteCard(const std::string& projectName, const std::string& cardId);
    // Damaged values are logged and left out.
    ProjectCards GetProjectCards(const std::string& projectName);

    // Card files, path taken as given. False when it cannot be written.
    static bool SaveCardToFile(const CardRecord& card, const boost::filesystem::path& path);
    // A default record when the file is missing or does not hold a card.
    static CardRecord GetSupplementalCard(const boost::filesystem::path& path);

    void SetCardSavedCallback(CSharpCallback* callback);
    void SetRefreshProjectInfoCallback(CSharpCallback* callback);
    void SetRefreshProjectTreeViewCallback(CSharpCallback* callback);
    void SetRefreshPresentationTreeViewCallback(CSharpCallback* callback);
    void RefreshProjectTreeView();
    void RefreshPresentationTreeView();
    void CreateTest() {}

    bool HasStore() const { return m_cardStore != nullptr; }

    // Restoring cards. Both queue the opening for the main thread's next
    // TaskManager::Update; any thread may call them.
    // Publishes the card's project names first when they differ from the
    // shared ones (not with fromSharedState, nor while a narration plays)
    // and then remembers the card; in a connected session only an initiator
    // opens at once.
    void RestoreState(CardRecord card, bool isInitiator = false, bool fromSharedState = false);
    // The card with the attached project given by name; publishes the names
    // and opens without comparing.
    void RestoreState(CardRecord card, const std::string& attachedProjectName);
    // Whether a shared card is being restored, with that card.
    std::pair<bool, CardRecord> GetIsRestoringSharedCard() const;
    void SetIsRestoringSharedCard(bool restoring, const CardRecord& card = CardRecord());

private:
    // Shared with save tasks still queued when the manager goes.
    struct Shared
    {
        std::mutex mutex;
        bool alive = true;
        CSharpCallback* cardSaved = nullptr;
    };

    void OpenStore();
    // A Core with menus and a session to restore into.
    bool HasScene() const;
    // Runs the task in the main thread's next drain unless the manager is
    // gone by then.
    void QueueWhileAlive(std::function<void()> task);
    // The main-thread halves of the two restores.
    void OpenCardProjects(const CardRecord& card, bool isInitiator, bool fromSharedState);
    void OpenCardProjectsByName(const CardRecord& card, const std::string& attachedProjectName);
    // Resets the menus to the idle state and pushes the viewer state, which
    // makes a new current project; the main library entry, or false.
    bool EnterViewer(const CardRecord& card, VolumeLibrary::LibraryEntry& entry);
    void EnterVisualisationMenu();
    // "<safe project folder>/<date>[_n].png", not handed out before; with
    // no folder "<date>[_n].png".
    std::string NewPicturePath(const std::string& projectName, bool inFolder = true);
    // Runs written with the outcome in a later Update while the manager lives.
    static void ReportWritten(const std::shared_ptr<Shared>& shared, std::function<void(bool)> written,
                              bool ok, std::function<void()>& completion);

    Core* m_core = nullptr;
    std::shared_ptr<leveldb::DB> m_cardStore;
    std::shared_ptr<Shared> m_shared;
    std::set<std::string> m_picturePaths;
    mutable std::mutex m_sharedCardMutex;
    bool m_isRestoringSharedCard = false;
    CardRecord m_sharedCard;
    CSharpCallback* m_refreshProjectInfoCallback = nullptr;
    CSharpCallback* m_refreshProjectTreeViewCallback = nullptr;
    CSharpCallback* m_refreshPresentationTreeViewCallback = nullptr;
};
