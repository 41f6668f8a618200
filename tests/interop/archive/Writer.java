// An independent LZH writer for the interop tests and benchmarks, driving
// the jLHA library (run: java -cp /usr/share/java/jlha.jar Writer.java ...).
//   Writer ARCHIVE METHOD FILE...   level-0 archive, each file under its base
//                                   name, METHOD -lh1- or -lh0-
//   Writer --bench FILE REPS        -lh1- encoding in process: prints
//                                   "packed BYTES" and "mbps RATE" (best run)
//   Writer --extract ARCHIVE DIR    every member into DIR under its name
import java.io.*;
import java.nio.file.*;
import java.util.Date;
import java.util.Properties;
import jp.gr.java_conf.dangan.util.lha.*;

public class Writer {
  static class CountingStream extends OutputStream {
    long count;
    public void write(int b) { ++count; }
    public void write(byte[] b, int off, int len) { count += len; }
  }

  public static void main(String[] args) throws Exception {
    if (args.length >= 3 && args[0].equals("--bench")) {
      byte[] data = Files.readAllBytes(Paths.get(args[1]));
      int reps = Integer.parseInt(args[2]);
      Properties props = LhaProperty.getProperties();
      double best = Double.MAX_VALUE;
      long packed = 0;
      for (int i = 0; i < reps; ++i) {
        CountingStream sink = new CountingStream();
        long t0 = System.nanoTime();
        OutputStream enc = CompressMethod.connectEncoder(sink, "-lh1-", props);
        enc.write(data, 0, data.length);
        enc.close();
        double secs = (System.nanoTime() - t0) / 1e9;
        best = Math.min(best, secs);
        packed = sink.count;
      }
      System.out.println("packed " + packed);
      System.out.println("mbps " + (data.length / 1e6 / best));
      return;
    }
    if (args.length == 3 && args[0].equals("--extract")) {
      try (InputStream file = new BufferedInputStream(new FileInputStream(args[1]))) {
        LhaInputStream in = new LhaInputStream(file);
        for (LhaHeader h; (h = in.getNextEntry()) != null;) {
          Path to = Paths.get(args[2], new File(h.getPath()).getName());
          Files.write(to, in.readAllBytes());
          in.closeEntry();
        }
        in.close();
      }
      return;
    }
    if (args.length < 3) {
      System.err.println("usage: Writer ARCHIVE METHOD FILE... | --bench FILE REPS | --extract ARCHIVE DIR");
      System.exit(2);
    }
    try (OutputStream file = new BufferedOutputStream(new FileOutputStream(args[0]))) {
      LhaOutputStream out = new LhaOutputStream(file);
      for (int i = 2; i < args.length; ++i) {
        File f = new File(args[i]);
        LhaHeader h = new LhaHeader(f.getName(), new Date(f.lastModified()));
        h.setCompressMethod(args[1]);
        h.setHeaderLevel(0);
        out.putNextEntry(h);
        out.write(Files.readAllBytes(f.toPath()));
        out.closeEntry();
      }
      out.close();
    }
  }
}
