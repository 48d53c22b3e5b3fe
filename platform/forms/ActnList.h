#pragma once
// Actions: a command with its caption, enabled state, hint, visibility and
// image, shared by the controls linked to it. A change of the action is
// passed on to every linked control at once; a control runs the action
// when clicked. The action list holds the image list of its actions'
// images. Freeing an action unlinks its controls. Main thread only.
#include <string>
#include <vector>

#include "platform/classes/Component.h"

class TControl;
class TCustomImageList;

class TBasicAction : public TComponent {
public:
    QM_CLASSNAME(TBasicAction)
    using TComponent::TComponent;
    ~TBasicAction() override;

    // Runs OnExecute; false when there is none.
    virtual bool Execute();
    TNotifyEvent OnExecute;

    // Internal: kept by TControl::SetAction.
    void RegisterChanges(TControl* Client);
    void UnRegisterChanges(TControl* Client);
    int ClientCount() const { return int(FClients.size()); }

protected:
    // Tells every linked control that the action changed.
    void Change();

private:
    std::vector<TControl*> FClients;
};

class TCustomActionList : public TComponent {
public:
    QM_CLASSNAME(TCustomActionList)
    using TComponent::TComponent;

    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TCustomImageList* FImages = nullptr;
};

class TActionList : public TCustomActionList {
public:
    QM_CLASSNAME(TActionList)
    using TCustomActionList::TCustomActionList;
};

class TCustomAction : public TBasicAction {
public:
    QM_CLASSNAME(TCustomAction)
    using TBasicAction::TBasicAction;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // -1: no image.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    TCustomActionList* ActionList() const { return FActionList; }
    void SetActionList(TCustomActionList* Value);

    bool Execute() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::string FCaption;
    bool FEnabled = true;
    std::string FHint;
    bool FVisible = true;
    int FImageIndex = -1;
    TCustomActionList* FActionList = nullptr;
};

class TAction : public TCustomAction {
public:
    QM_CLASSNAME(TAction)
    using TCustomAction::TCustomAction;
};
