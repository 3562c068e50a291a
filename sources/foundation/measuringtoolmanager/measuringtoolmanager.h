#pragma once

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;
namespace QX
{
class SceneNode;
}

// A project's measurements and its scale bar. Only what the engine calls so
// far.
class MeasuringToolManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void Update(GeometryRenderer*, BaseProject*, LabelTextureFactory*)
    {
        // pending: foundation/measuringtoolmanager
    }
    // The scale bar's scene object; null while there is none.
    QX::SceneNode* GetScaleBar() const
    {
        // pending: foundation/measuringtoolmanager
        return nullptr;
    }
    // Puts the scale bar back in front of the user.
    void ResetScaleBar()
    {
        // pending: foundation/measuringtoolmanager
    }
};
