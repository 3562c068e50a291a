// Drives the engine through the C# bindings, as a C# host does: converts a
// TIFF, reads its block, lists the core's library, receives a callback and
// reads IPv4 addresses.
// Prints what it found, one "key value" line each; the Python side checks.
using System;
using System.Security.Cryptography;
using Orvane.Quillet;

class Closer : CSharpCallback
{
    public int Calls;
    public override void PerformVoidCallback() { Calls++; }
}

static class QuilletTest
{
    static int Main(string[] args)
    {
        string tiff = args[0], output = args[1];
        Quillet.InitConfiguration();

        DataProvider source = Quillet.OpenTIFF(tiff);
        Console.WriteLine("size " + source.GetSize());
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

        Project opened = Quillet.OpenProjectFile(output);
        IVec3 size = source.GetSize();
        Raster block = Quillet.GetCustomBlock(opened, 0, opened.GetPyramidHeight(), new IVec3(0, 0, 0), size, true);
        byte[] bytes;
        using (ByteVector packed = Quillet.RasterBytes(block))
        {
            bytes = new byte[packed.Count];
            packed.CopyTo(bytes);
        }
        using (SHA256 sha = SHA256.Create())
            Console.WriteLine("sha256 " + BitConverter.ToString(sha.ComputeHash(bytes)).Replace("-", "").ToLowerInvariant());
        opened.Close();

        Core core = Quillet.NewDataCore();
        Console.WriteLine("imported " + Quillet.ImportIntoLibrary(core, output));
        foreach (string name in Quillet.LibraryNames(core))
            Console.WriteLine("library " + name);
        Closer closer = new Closer();
        core.SetCloseOrvaneFromLayoutManagerCallback(closer);
        core.CloseOrvaneFromLayoutManager();
        Console.WriteLine("callbacks " + closer.Calls);
        foreach (string address in new[] { "10.20.30.40", "255.255.255.255", "1.2.3.4", "0.0.0.0" })
        {
            IpText parsed = Quillet.str2ip(address);
            Console.WriteLine("ip " + address + " " + parsed.address + " " + parsed.rest);
        }
        core.Dispose();
        return 0;
    }
}
