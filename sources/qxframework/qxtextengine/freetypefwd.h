#pragma once

// FreeType's handle types, without its headers (these are its own typedefs).
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_StrokerRec_* FT_Stroker;
