import java.io.*;
import java.nio.file.*;
import java.util.Enumeration;
import java.util.zip.*;

// Reads every entry of an archive with java.util.zip, checks its CRC-32 and writes it below OUT.
public class CheckZip {
    public static void main(String[] args) throws Exception {
        Path out = Paths.get(args[1]);
        try (ZipFile zf = new ZipFile(args[0])) {
            Enumeration<? extends ZipEntry> en = zf.entries();
            while (en.hasMoreElements()) {
                ZipEntry e = en.nextElement();
                if (e.isDirectory()) continue;
                CRC32 crc = new CRC32();
                Path target = out.resolve(e.getName());
                Files.createDirectories(target.getParent());
                try (InputStream in = zf.getInputStream(e); OutputStream os = Files.newOutputStream(target)) {
                    byte[] buf = new byte[65536];
                    long n = 0;
                    int r;
                    while ((r = in.read(buf)) > 0) { crc.update(buf, 0, r); os.write(buf, 0, r); n += r; }
                    if (crc.getValue() != e.getCrc()) throw new IOException("CRC mismatch in " + e.getName());
                    if (e.getSize() >= 0 && n != e.getSize()) throw new IOException("size mismatch in " + e.getName());
                }
            }
        }
    }
}
