// Drives the engine through the C# bindings, as a C# host does: converts a
// TIFF, reads its block, lists a data-only core's library, receives a
// callback, reads IPv4 addresses and passes float vectors and matrices both
// ways. Prints what it found, one "key value" line each; the Python side
// checks.
using System;
using System.Globalization;
using Orvane.Quillet;

class Closer : CSharpCallback
{
    public int Calls;
    public override void PerformVoidCallback() { Calls++; }
}

static class QuilletTest
{
    static string Numbers(params float[] values)
    {
        string[] texts = new string[values.Length];
        for (int i = 0; i < values.Length; i++)
            texts[i] = values[i].ToString("R", CultureInfo.InvariantCulture);
        return string.Join(" ", texts);
    }

    // A narration's data member, read from a narration that nothing else
    // holds once this returns; owner follows the narration.
    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static NarrationFile.NarrationData MemberOfADroppedObject(out WeakReference owner)
    {
        NarrationFile narration = new NarrationFile();
        FileHandle recording = new FileHandle(new MemoryFileAppenable(), "");
        for (uint i = 0; i < 9; i++)
            recording.WriteUInt(i);
        narration.narration.recording = recording;
        narration.narration.narrationDurationSeconds = 7;
        owner = new WeakReference(narration);
        return narration.narration;
    }

    static int Main(string[] args)
    {
        string tiff = args[0], output = args[1];
        Quillet.InitConfiguration();

        DataProvider source = Quillet.OpenTIFF(tiff);
        IVec3 size = source.GetSize();
        Console.WriteLine("size " + size);
        Project project = new Project();
        string error = Quillet.CreateProject(output, project);
        if (error != "")
        {
            Console.WriteLine("error " + error);
            return 1;
        }
        using (ConversionDriver driver = new ConversionDriver())
        {
            driver.SetInput(source);
            driver.SetOutput(project);
            driver.Start();
            Console.WriteLine("converted '" + driver.GetError() + "'");
        }
        project.Close();

        Project opened = Quillet.OpenProject(output);
        Raster block = Quillet.GetCustomBlock(opened, 0, opened.GetPyramidHeight(), new Vec3(0, 0, 0),
                                              new Vec3(size.X, size.Y, size.Z), true);
        byte[] bytes;
        using (ByteVector packed = Quillet.RasterBytes(block))
        {
            bytes = new byte[packed.Count];
            packed.CopyTo(bytes);
        }
        using (System.Security.Cryptography.SHA256 sha = System.Security.Cryptography.SHA256.Create())
        {
            string digest = BitConverter.ToString(sha.ComputeHash(bytes)).Replace("-", "");
            Console.WriteLine("sha256 " + digest.ToLowerInvariant());
        }
        opened.Close();

        Core core = new Core(new IVec2(96, 96), false, false);
        Console.WriteLine("imported " + core.GetVolumeLibrary().ImportProject(output));
        foreach (VolumeLibrary.LibraryEntry entry in core.GetVolumeLibrary().GetLibraryEntries())
            Console.WriteLine("library " + entry.name);
        Closer closer = new Closer();
        core.SetCloseOrvaneFromLayoutManagerCallback(closer);
        core.CloseOrvaneFromLayoutManager();
        Console.WriteLine("callbacks " + closer.Calls);
        foreach (string address in new[] { "10.20.30.40", "255.255.255.255", "1.2.3.4", "0.0.0.0" })
        {
            IpText parsed = Quillet.str2ip(address);
            Console.WriteLine("ip " + address + " " + parsed.address + " " + parsed.rest);
        }

        // Float vectors and matrices, in and out.
        ConfigManager.LoadConfig();
        Console.WriteLine("voxeltext " + Quillet.VoxelSizeText(new Vec3(0.25f, 0.5f, 2.75f), "mm"));
        ConfigManager.SetVec3Variable("lastDronePosition", new Vec3(0.125f, -2.5f, 1.75f));
        Vec3 drone = ConfigManager.GetVec3Variable("lastDronePosition");
        Console.WriteLine("vec3 " + Numbers(drone.X, drone.Y, drone.Z));
        ConfigManager.SetVec2Variable("podiumOffset", new Vec2(0.375f, -0.625f));
        Vec2 podium = ConfigManager.GetVec2Variable("podiumOffset");
        Console.WriteLine("vec2 " + Numbers(podium.X, podium.Y));
        Mat4 pose = new Mat4();
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                pose[c, r] = c * 4 + r + 0.5f;
        Mat4 world = Quillet.RuntimePoseToWorld(pose);
        float[] cells = new float[16];
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++)
                cells[c * 4 + r] = world[c, r];
        Console.WriteLine("mat4 " + Numbers(cells));
        Console.WriteLine("home " + Quillet.GetPythonHomePath());

        // A file handle takes its file over: the C# object gives it up, so
        // neither the collector nor the handle frees it twice.
        long written = 0;
        for (int i = 0; i < 50; i++)
        {
            MemoryFileAppenable memory = new MemoryFileAppenable();
            using (FileHandle handle = new FileHandle(memory, ""))
            {
                handle.WriteUInt((uint)i);
                written += (long)handle.GetSize();
            }
        }
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Console.WriteLine("handles " + written);

        // A member read in place keeps the object it lies in alive.
        WeakReference owner;
        NarrationFile.NarrationData data = MemberOfADroppedObject(out owner);
        for (int i = 0; i < 3; i++)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        Console.WriteLine("member " + owner.IsAlive);
        Console.Out.Flush();
        Console.WriteLine("memberdata " + data.recording.GetSize() + " " + data.narrationDurationSeconds);
        GC.KeepAlive(data);

        // What the assembly holds: its types (nested ones too) and the
        // module's functions, for the check against the headers.
        using (System.IO.StreamWriter names = new System.IO.StreamWriter(args[2]))
        {
            foreach (Type type in typeof(Quillet).Assembly.GetTypes())
                if (type.Namespace == "Orvane.Quillet")
                    names.WriteLine("type " + type.Name);
            foreach (System.Reflection.MethodInfo method in typeof(Quillet).GetMethods())
                names.WriteLine("function " + method.Name);
        }
        core.Dispose();
        return 0;
    }
}
